#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "stores/app_store_reviews.h"
#include "stores/error.h"
#include "stores/fetcher.h"
#include "stores/rules.h"

namespace quorvix::stores {

// Whether a text is a well-formed Google Play package name: at most 199 bytes, at least one
// ".", and every piece between dots a non-empty run of ASCII letters, digits and "_".
bool play_package_ok(std::string_view text);

// The data blocks of a Google Play page (the arrays the page hands to its data callbacks), in
// page order. A block that is not valid JSON is left out.
std::vector<nlohmann::json> data_blocks(std::string_view page);

// Store HTML reduced to plain text: line breaks and paragraph ends become line feeds, every
// other tag goes, character references are decoded and the ends trimmed.
std::string html_to_text(std::string_view html);

// Whole Unix seconds as RFC 3339 in UTC ("2023-11-14T22:13:20+00:00"); none outside the years
// 0000 to 9999.
std::optional<std::string> rfc3339_utc(int64_t seconds);

// The language and country a details page is asked in: hl is the country's store language up to
// its first "-", gl the country's code in upper case. Both come from the country table only, so a
// country that is not in it gives none.
struct PlayLocale {
  std::string hl;
  std::string gl;
};
std::optional<PlayLocale> play_locale(std::string_view country);

// The app's public details address, as kept in its record.
std::string play_app_url(std::string_view package);

// The address of a details page in a language and country: "id", "hl" and "gl" in this order.
std::string play_details_address(std::string_view package, const PlayLocale& locale);

// A Google Play details page: the app (Google Play lists no similar apps or more apps of the
// developer there) and the reviews the page shows, in page order.
struct PlayPage : core::AppPage {
  std::vector<StoreReview> reviews;

  bool operator==(const PlayPage&) const = default;
};

// The app record and the reviews of one details page. The details block and the fields are
// found with the page-layout rules. Fails with Unreadable "no details block" or "no name".
StoreResult<PlayPage> read_play_page(std::string_view page, std::string_view package,
                                     const Rules& rules);

// Fetches and reads the details page of a package as the country sees it, under the source
// play. A malformed package name, or a country that is not in the table, is NotFound without a
// request; `stop` ends the wait for the limiter.
StoreResult<PlayPage> play_page(const Fetcher& fetcher, std::string_view package,
                                std::string_view country, std::stop_token stop = {});

}  // namespace quorvix::stores
