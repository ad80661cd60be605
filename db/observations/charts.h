#pragma once

// The read side of the top charts: the latest list of a chart with its apps, an app's place
// on a day, the places of several products' apps today, day-by-day places, and the two
// questions the chart job asks before it raises a chart alert. A chart is named by its
// country, its kind ("free", "paid" or "grossing") and its category id.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/sqlite.h"

namespace quorvix::db {

// The longest period, in days, that the reports read.
inline constexpr std::int64_t kMaxPeriodDays = 3650;

// Invalid "A period covers 0 to 3650 days." for a day count outside 0..kMaxPeriodDays.
DbResult<void> check_period_days(std::int64_t days);

// One entry of a stored chart list: [app row id, ratings count or null].
struct ChartEntry {
  std::int64_t app_id = 0;
  std::optional<std::int64_t> ratings;

  bool operator==(const ChartEntry&) const = default;
};

struct ChartApp {
  std::int64_t rank = 0;  // the 1-based position in the stored list
  App app;
  std::optional<std::int64_t> ratings;

  bool operator==(const ChartApp&) const = default;
};

struct ChartList {
  std::string country;
  std::string kind;
  std::string category;
  std::int64_t at = 0;
  std::vector<ChartApp> apps;  // in chart order
  std::optional<std::int64_t> median;

  bool operator==(const ChartList&) const = default;
};

// An app in one chart on one day.
struct ChartPlace {
  bool checked = false;              // the chart was checked on that day or before
  std::optional<std::int64_t> rank;  // the place on the last check day on or before it

  bool operator==(const ChartPlace&) const = default;
};

struct ChartPlacesQuery {
  std::vector<std::string> countries;
  std::int64_t product_id = 0;  // handed back unchanged
  std::int64_t app_id = 0;      // the product's App Store app
  std::string category;
};

struct ChartPlaces {
  std::int64_t product_id = 0;
  std::string country;
  std::optional<std::int64_t> free;
  std::optional<std::int64_t> grossing;
  std::optional<std::int64_t> paid;

  bool operator==(const ChartPlaces&) const = default;
};

// One entry per day, first day first: none when the chart was not checked that day, 0 when
// it was checked and the app had no place, otherwise the place.
using RankSeries = std::vector<std::optional<std::int64_t>>;

// Reads a chart list strictly: a JSON array of [integer, integer or null] pairs, white space
// allowed between tokens; anything else (a fraction or exponent, another arity, text after
// the list) is Json.
DbResult<std::vector<ChartEntry>> read_chart_entries(std::string_view text);

// The median ratings count of a list: of the n known counts sorted ascending, the one at
// index n/2; none unless more than half of the apps have a known count.
std::optional<std::int64_t> chart_median(std::span<const ChartEntry> entries);

// The whole list read first, then each app looked up on the connection. An entry whose app
// has no row is left out; the others keep their places in the stored list.
DbResult<std::vector<ChartApp>> parse_chart_apps(Connection& conn, std::string_view text);

// The latest stored list of the chart; none when it was never stored.
DbResult<std::optional<ChartList>> chart_list(Db& db, std::string_view country,
                                              std::string_view kind, std::string_view category);

// The place on the latest check day on or before `day`.
DbResult<ChartPlace> chart_rank_on(Connection& conn, std::int64_t app_id, std::string_view country,
                                   std::string_view kind, std::string_view category,
                                   std::int64_t day);

DbResult<ChartPlace> chart_rank_today(Db& db, std::int64_t app_id, std::string_view country,
                                      std::string_view kind, std::string_view category,
                                      std::int64_t now);

// For each query entry and each of its countries, the places in "free", "grossing" and
// "paid" today; a country where the app has none of the three gives no entry.
DbResult<std::vector<ChartPlaces>> chart_places_today(Db& db,
                                                      std::span<const ChartPlacesQuery> queries,
                                                      std::int64_t now);

// The app's places from `first` to `last` inclusive. Empty when last < first; Invalid for a
// period longer than kMaxPeriodDays + 1 days.
DbResult<RankSeries> chart_rank_series(Connection& conn, std::int64_t app_id,
                                       std::string_view country, std::string_view kind,
                                       std::string_view category, std::int64_t first,
                                       std::int64_t last);

// True when the chart was checked on a day before `day`.
DbResult<bool> chart_checked_before(Connection& conn, std::string_view country,
                                    std::string_view kind, std::string_view category,
                                    std::int64_t day);

// True when the app ever had a place in the chart.
DbResult<bool> chart_rank_seen(Connection& conn, std::int64_t app_id, std::string_view country,
                               std::string_view kind, std::string_view category);

}  // namespace quorvix::db
