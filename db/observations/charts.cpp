/*
 * Turns stored chart data into typed results. chart_list feeds its row's JSON text through
 * parse_chart_apps, which validates it with read_chart_entries and then resolves each app id. The
 * rank functions combine the check days with the rank rows, because a missing rank row alone can't
 * tell "checked without a place" from "not checked". Functions that take a Db do their queries
 * inside one read; those that take a Connection run inside the caller's.
 */
#include "db/observations/charts.h"
#include "core/try.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "db/json.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kChartRow =
    "SELECT at,apps,median FROM charts WHERE country=?1 AND kind=?2 AND category=?3";
// max() gives one row even when no check matches, with NULL in it, so chart_rank_on reads it with
// query_one into an optional and takes NULL as "not checked yet".
constexpr std::string_view kLatestCheck =
    "SELECT max(day) FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 AND day<=?4";
constexpr std::string_view kRankOn =
    "SELECT rank FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND category=?4 AND "
    "day=?5";
constexpr std::string_view kCheckDays =
    "SELECT day FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 AND day BETWEEN ?4 "
    "AND ?5";
// Needs no ORDER BY, nor does kCheckDays, as set_day finds the slot from the day itself.
constexpr std::string_view kRankDays =
    "SELECT day,rank FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND category=?4 "
    "AND day BETWEEN ?5 AND ?6";
// EXISTS yields one row even when nothing matches, which is what query_one needs. The strict
// day<?4 keeps a check on the asked day itself out.
constexpr std::string_view kCheckedBefore =
    "SELECT EXISTS(SELECT 1 FROM chart_checks WHERE country=?1 AND kind=?2 AND category=?3 AND "
    "day<?4)";
// Has no day bound, so a rank row already written for today counts as well.
constexpr std::string_view kRankSeen =
    "SELECT EXISTS(SELECT 1 FROM chart_ranks WHERE app_id=?1 AND country=?2 AND kind=?3 AND "
    "category=?4)";

DbError entry_error(std::size_t index) {
  return DbError::json(
      fmt::format("chart entry {} is not an app id with a ratings count or null", index + 1));
}

// Places index `day - first` of `series` when the day lies in it.
void set_day(RankSeries& series, std::int64_t first, std::int64_t day, std::int64_t value) {
  if (day < first || day - first >= static_cast<std::int64_t>(series.size())) return;
  series[static_cast<std::size_t>(day - first)] = value;
}

}  // namespace

// Callers run this before they subtract the count from today, which bounds how far back the first
// day can lie. The limit is spelled out in the message, here and in chart_rank_series, so a new
// kMaxPeriodDays needs both texts changed.
DbResult<void> check_period_days(std::int64_t days) {
  if (days < 0 || days > kMaxPeriodDays) {
    return std::unexpected(DbError::invalid("A period covers 0 to 3650 days."));
  }
  return {};
}

DbResult<std::vector<ChartEntry>> read_chart_entries(std::string_view text) {
  QUORVIX_TRY_LET(value, read_json(text));
  if (!value.is_array()) {
    return std::unexpected(
        DbError::json(fmt::format("expected a chart list, found {}", value.type_name())));
  }
  std::vector<ChartEntry> entries;
  entries.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& item = (value)[i];
    if (!item.is_array() || item.size() != 2) return std::unexpected(entry_error(i));
    auto id = json_int64(item[0]);
    if (!id) return std::unexpected(entry_error(i));
    std::optional<std::int64_t> ratings;
    // Null is told apart before the conversion, since an unknown count is valid and a malformed
    // one is not: [7,null] is kept, while [7,"x"] fails the whole read.
    if (!item[1].is_null()) {
      ratings = json_int64(item[1]);
      if (!ratings) return std::unexpected(entry_error(i));
    }
    entries.push_back({*id, ratings});
  }
  return entries;
}

std::optional<std::int64_t> chart_median(std::span<const ChartEntry> entries) {
  std::vector<std::int64_t> known;
  known.reserve(entries.size());
  for (const ChartEntry& e : entries) {
    if (e.ratings) known.push_back(*e.ratings);
  }
  // Exactly half is not enough: of 4 entries, 2 known counts give 4 <= 4 and no median, while 3
  // pass and give index 1, the middle one. With 4 known, index 2 picks the upper of the two middle
  // counts. An empty list also stops here, before the index below could read past the end.
  if (2 * known.size() <= entries.size()) return std::nullopt;
  std::ranges::sort(known);
  return known[known.size() / 2];
}

DbResult<std::vector<ChartApp>> parse_chart_apps(Connection& conn, std::string_view text) {
  QUORVIX_TRY_LET(entries, read_chart_entries(text));
  std::vector<ChartApp> apps;
  apps.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ChartEntry& e = (entries)[i];
    auto app = app_by_id_in(conn, e.app_id);
    if (!app) {
      // A chart app whose row went away costs only its own line.
      if (app.error().kind == DbErrorKind::NotFound) {
        spdlog::warn("chart entry {} passed over: app {} has no row", i + 1, e.app_id);
        continue;
      }
      return std::unexpected(std::move(app.error()));
    }
    // The rank comes from i, not from apps.size(): if the second of three entries has no row, the
    // other two keep ranks 1 and 3.
    apps.push_back({static_cast<std::int64_t>(i) + 1, std::move(*app), e.ratings});
  }
  return apps;
}

DbResult<std::optional<ChartList>> chart_list(Db& db, std::string_view country,
                                              std::string_view kind, std::string_view category) {
  return db.read([&](Connection& conn) -> DbResult<std::optional<ChartList>> {
    QUORVIX_TRY_LET(row,
                    conn.query_optional<std::int64_t, std::string, std::optional<std::int64_t>>(
                        kChartRow, country, kind, category));
    if (!row) return std::optional<ChartList>{};
    auto& [at, text, median] = *row;
    QUORVIX_TRY_LET(apps, parse_chart_apps(conn, text));
    // The median is the stored one, so entries that parse_chart_apps leaves out don't change it.
    return ChartList{std::string(country),  std::string(kind),
                     std::string(category), at,
                     std::move(apps),       median};
  });
}

DbResult<ChartPlace> chart_rank_on(Connection& conn, std::int64_t app_id, std::string_view country,
                                   std::string_view kind, std::string_view category,
                                   std::int64_t day) {
  QUORVIX_TRY_LET(latest, conn.query_one<std::optional<std::int64_t>>(kLatestCheck, country, kind,
                                                                      category, day));
  if (!latest) return ChartPlace{};
  // The rank is looked up on the latest check day only, so an older place is not carried forward.
  // With checks on days 10 and 12 and a rank only on day 10, asking for day 13 gives checked with
  // no rank.
  QUORVIX_TRY_LET(
      rank, conn.query_optional<std::int64_t>(kRankOn, app_id, country, kind, category, *latest));
  return ChartPlace{true, rank};
}

DbResult<ChartPlace> chart_rank_today(Db& db, std::int64_t app_id, std::string_view country,
                                      std::string_view kind, std::string_view category,
                                      std::int64_t now) {
  const std::int64_t today = day_of(now);
  return db.read([&](Connection& conn) {
    return chart_rank_on(conn, app_id, country, kind, category, today);
  });
}

DbResult<std::vector<ChartPlaces>> chart_places_today(Db& db,
                                                      std::span<const ChartPlacesQuery> queries,
                                                      std::int64_t now) {
  const std::int64_t today = day_of(now);
  return db.read([&](Connection& conn) -> DbResult<std::vector<ChartPlaces>> {
    std::vector<ChartPlaces> out;
    for (const ChartPlacesQuery& q : queries) {
      for (const std::string& country : q.countries) {
        ChartPlaces places{q.product_id, country, {}, {}, {}};
        // Each slot points into places, so places is moved only after this loop. Only the rank is
        // kept: a chart never checked and one without the app both leave the slot empty.
        for (auto [kind, slot] :
             {std::pair{"free", &places.free}, std::pair{"grossing", &places.grossing},
              std::pair{"paid", &places.paid}}) {
          QUORVIX_TRY_LET(place, chart_rank_on(conn, q.app_id, country, kind, q.category, today));
          *slot = place.rank;
        }
        if (places.free || places.grossing || places.paid) out.push_back(std::move(places));
      }
    }
    return out;
  });
}

DbResult<RankSeries> chart_rank_series(Connection& conn, std::int64_t app_id,
                                       std::string_view country, std::string_view kind,
                                       std::string_view category, std::int64_t first,
                                       std::int64_t last) {
  if (last < first) return RankSeries{};
  // Compared as a difference of two checked values so that no extreme day overflows.
  if (first < 0 ? last > first + kMaxPeriodDays : last - first > kMaxPeriodDays) {
    return std::unexpected(DbError::invalid("A period covers 0 to 3650 days."));
  }
  // Both end days count, so days 100 to 102 need three slots. They start empty, meaning not
  // checked.
  RankSeries series(static_cast<std::size_t>(last - first + 1));

  QUORVIX_TRY_LET(checks, conn.prepare(kCheckDays));
  QUORVIX_TRY(checks.bind_all(country, kind, category, first, last));
  while (true) {
    QUORVIX_TRY_LET(more, checks.step());
    if (!more) break;
    QUORVIX_TRY_LET(day, checks.get<std::int64_t>(0));
    set_day(series, first, day, 0);
  }

  // Ranks go in after the checks, or the 0 of a check day would overwrite the place. With first
  // 100, last 102, checks on 100 and 102 and rank 5 on 102, the series ends as 0, none, 5.
  QUORVIX_TRY_LET(ranks, conn.prepare(kRankDays));
  QUORVIX_TRY(ranks.bind_all(app_id, country, kind, category, first, last));
  while (true) {
    QUORVIX_TRY_LET(more, ranks.step());
    if (!more) break;
    QUORVIX_TRY_LET(row, ranks.row<std::int64_t, std::int64_t>());
    set_day(series, first, std::get<0>(row), std::get<1>(row));
  }
  return series;
}

DbResult<bool> chart_checked_before(Connection& conn, std::string_view country,
                                    std::string_view kind, std::string_view category,
                                    std::int64_t day) {
  return conn.query_one<bool>(kCheckedBefore, country, kind, category, day);
}

DbResult<bool> chart_rank_seen(Connection& conn, std::int64_t app_id, std::string_view country,
                               std::string_view kind, std::string_view category) {
  return conn.query_one<bool>(kRankSeen, app_id, country, kind, category);
}

}  // namespace quorvix::db
