/*
 * Compares the earliest and the latest stored list of a chart within a period and sorts the apps
 * into climbed, fallen, entered and left. The lists come from one query in day order, are parsed
 * leniently into entries, and are matched by app id, with position as the place. App records are
 * looked up on the same connection as the lists. The groups are ordered last, once their places
 * are known.
 */
#include "db/views/movers.h"
#include "core/try.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "db/json.h"
#include "db/observations/charts.h"

namespace quorvix::db {

namespace {

// The day order is relied on: the reading loop takes the first row as the oldest list and the last
// as the newest.
constexpr std::string_view kDayLists =
    "SELECT day,apps FROM chart_days WHERE country=?1 AND kind=?2 AND category=?3 AND day "
    "BETWEEN ?4 AND ?5 ORDER BY day";

// The 1-based place of the first entry with the id, or none.
std::optional<std::int64_t> place_of(const std::vector<DayEntry>& list, std::int64_t app_id) {
  auto it = std::ranges::find(list, app_id, &DayEntry::app_id);
  if (it == list.end()) return std::nullopt;
  return static_cast<std::int64_t>(it - list.begin()) + 1;
}

}  // namespace

DbResult<std::vector<DayEntry>> read_day_list(std::string_view text) {
  QUORVIX_TRY_LET(value, read_json(text));
  if (!value.is_array()) {
    return std::unexpected(
        DbError::json(fmt::format("expected a chart day list, found {}", value.type_name())));
  }
  std::vector<DayEntry> entries;
  entries.reserve(value.size());
  for (const auto& item : value) {
    if (auto id = json_int64(item)) {
      entries.push_back({*id, std::nullopt});
      continue;
    }
    // The empty check must come before `item[0]`, since indexing a const JSON array past its end
    // is undefined. A skipped entry also closes the gap: in [11,[],12] app 12 has place 2.
    if (!item.is_array() || item.empty()) continue;
    auto id = json_int64(item[0]);
    if (!id) continue;
    DayEntry entry{*id, std::nullopt};
    if (item.size() >= 2 && item[1].is_string()) entry.released = item[1].get<std::string>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

DbResult<ChartMovers> chart_movers(Db& db, std::string_view country, std::string_view kind,
                                   std::string_view category, std::int64_t days, std::int64_t now) {
  if (days > kMaxPeriodDays) {
    return std::unexpected(DbError::invalid("A period covers 0 to 3650 days."));
  }
  const std::int64_t today = day_of(now);
  // Both ends of the range count, so 7 days can span eight lists, while 0 or a negative count
  // compares yesterday with today.
  const std::int64_t look_back = days >= 2 ? days : 1;

  return db.read([&](Connection& conn) -> DbResult<ChartMovers> {
    ChartMovers out;
    out.kind = std::string(kind);

    QUORVIX_TRY_LET(st, conn.prepare(kDayLists));
    QUORVIX_TRY(st.bind_all(country, kind, category, today - look_back, today));
    // Only the first and the last row's lists are read.
    std::optional<std::tuple<std::int64_t, std::string>> first, last;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) break;
      QUORVIX_TRY_LET(row, st.row<std::int64_t, std::string>());
      ++out.days_read;
      if (!first) {
        first = std::move(row);
      } else {
        // Overwritten by each later row, and left empty when only one day is stored.
        last = std::move(row);
      }
    }
    if (!first || !last) return out;

    QUORVIX_TRY_LET(older, read_day_list(std::get<1>(*first)));
    QUORVIX_TRY_LET(newer, read_day_list(std::get<1>(*last)));

    // Adds the app to `list`, or passes over an app whose row is gone.
    auto add = [&](std::vector<Mover>& list, std::int64_t app_id, std::optional<std::int64_t> n,
                   std::optional<std::int64_t> o,
                   const std::optional<std::string>& released) -> DbResult<void> {
      auto app = app_by_id_in(conn, app_id);
      if (!app) {
        if (app.error().kind == DbErrorKind::NotFound) {
          spdlog::warn("chart movers: app {} passed over: it has no row", app_id);
          return {};
        }
        // Any failure but a missing row ends the whole comparison rather than giving a partial
        // one.
        return std::unexpected(std::move(app.error()));
      }
      list.push_back({std::move(*app), n, o, released});
      return {};
    };

    // With older 5, 6, 7 and newer 7, 5, 8: app 7 climbs from 3 to 1, app 5 falls from 1 to 2, app
    // 8 is new, and app 6 is left for the next loop. An unchanged place is not listed.
    for (std::size_t i = 0; i < newer.size(); ++i) {
      const DayEntry& entry = (newer)[i];
      const auto n = static_cast<std::int64_t>(i) + 1;
      const auto o = place_of(older, entry.app_id);
      if (!o) {
        QUORVIX_TRY(add(out.new_apps, entry.app_id, n, std::nullopt, entry.released));
      } else if (n < *o) {
        QUORVIX_TRY(add(out.up, entry.app_id, n, o, entry.released));
      } else if (n > *o) {
        QUORVIX_TRY(add(out.down, entry.app_id, n, o, entry.released));
      }
    }
    for (std::size_t i = 0; i < older.size(); ++i) {
      const DayEntry& entry = (older)[i];
      if (place_of(newer, entry.app_id)) continue;
      // A repeated id in the older list keeps only its first place.
      if (place_of(older, entry.app_id) != static_cast<std::int64_t>(i) + 1) continue;
      QUORVIX_TRY(add(out.gone, entry.app_id, std::nullopt, static_cast<std::int64_t>(i) + 1,
                      std::nullopt));
    }

    // A climb from 9 to 2 gives -7 and sorts before one from 5 to 4 with -1. Both places are set
    // for each entry of `up` and `down`, and ties keep the newer list's order.
    std::ranges::stable_sort(out.up, {}, [](const Mover& m) { return *m.now - *m.before; });
    std::ranges::stable_sort(out.down, {}, [](const Mover& m) { return *m.before - *m.now; });
    std::ranges::stable_sort(out.gone, {}, [](const Mover& m) { return *m.before; });

    // These are the days of the lists compared, which may lie inside the period asked for.
    out.from = day_text(std::get<0>(*first));
    out.to = day_text(std::get<0>(*last));
    return out;
  });
}

}  // namespace quorvix::db
