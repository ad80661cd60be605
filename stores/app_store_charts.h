#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "stores/error.h"
#include "stores/fetcher.h"

namespace quorvix::stores {

// The App Store's top-chart feeds (JSON), the first 100 places of one chart.

enum class Chart { Free, Paid, Grossing };

// "topfreeapplications", "toppaidapplications" or "topgrossingapplications".
std::string_view chart_feed_name(Chart chart);

// The first 100 places of a chart in one storefront, overall or for one genre. A genre id that
// is not all digits is left out, giving the overall chart.
StoreResult<std::vector<core::AppInfo>> top_chart(const Fetcher& fetcher, Chart chart,
                                                  std::optional<std::string_view> genre,
                                                  std::string_view country,
                                                  std::stop_token stop = {});

// The apps of one feed in chart order. Fails with Unreadable "no feed" when the document has no
// feed; a feed without entries is an empty chart.
StoreResult<std::vector<core::AppInfo>> parse_chart(std::string_view text);

}  // namespace quorvix::stores
