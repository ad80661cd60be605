#pragma once

// The two small figures a competitor row needs beside the rating days and chart places: how
// far an app's stored ratings reach over a period, and the stored median of a top list.

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// The smallest and largest day and ratings count of an app's rows in a country from a day on.
struct RatingSpan {
  std::int64_t first_day = 0;
  std::int64_t last_day = 0;
  std::int64_t fewest = 0;
  std::int64_t most = 0;

  bool operator==(const RatingSpan&) const = default;
};

// None when the app has no row in the country from `from_day` on.
DbResult<std::optional<RatingSpan>> rating_span(Db& db, std::int64_t app_id,
                                                std::string_view country, std::int64_t from_day);

// The median ratings count stored with the chart's list; none without a list or a median.
DbResult<std::optional<std::int64_t>> stored_chart_median(Db& db, std::string_view country,
                                                          std::string_view kind,
                                                          std::string_view category);

}  // namespace quorvix::db
