/*
 * Rebuilds a query's past from stored checks, ranks, notes and page changes. keyword_history
 * settles the period first, then reads one slot per day for each asked app; the first app's line
 * then gives the ranks shown beside notes and versions. The marker helpers append to one shared
 * list, which is sorted by day only at the end, so the series must be read before the helpers run.
 * keyword_day stands apart: it decodes one day's stored top list and looks up each id. Days are
 * plain day numbers throughout and become text only in the results.
 */
#include "db/views/keyword_history.h"
#include "core/try.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace quorvix::db {

namespace {

// Formatted once and kept for the life of the program. keyword_day reads its columns with read_app
// from index 0.
const std::string& ios_app_by_key_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM apps a WHERE a.store='ios' AND a.key=?1", kAppColumns);
  return sql;
}

// App Store ids as stored in checks.top; a last number cut off by the end of the data is
// dropped, and a number ends at its tenth byte whatever that byte says.
std::vector<std::uint64_t> lenient_id_list(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint64_t> ids;
  std::uint64_t value = 0;
  unsigned shift = 0;
  int length = 0;
  for (std::uint8_t byte : bytes) {
    // Each byte carries seven bits, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300. A
    // tenth byte is shifted by 63, so only its lowest bit survives.
    if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    shift += 7;
    ++length;
    if ((byte & 0x80) == 0 || length == 10) {
      ids.push_back(value);
      value = 0;
      shift = 0;
      length = 0;
    }
  }
  return ids;
}

// False for an index off the line, an empty slot and a 0 alike. ranks_around relies on this check
// before it reads a slot.
bool is_place(const DaySlots& points, std::int64_t index) {
  return index >= 0 && index < static_cast<std::int64_t>(points.size()) &&
         points[static_cast<std::size_t>(index)].value_or(0) >= 1;
}

nlohmann::json optional_json(const auto& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

using Marks = std::vector<std::pair<std::int64_t, HistoryMarker>>;  // with their day numbers

// The product's notes from the day on, of the keyword or of the whole product.
DbResult<void> add_note_markers(Connection& conn, std::int64_t product_id, std::int64_t query_id,
                                std::int64_t from, const DaySlots& points, Marks& marks) {
  // Notes match by keyword, not by query, so one written on the same keyword in another country
  // shows up here too. There is no upper bound on the day, so a note dated after today is
  // included.
  QUORVIX_TRY_LET(notes,
                  conn.prepare("SELECT a.id,a.day,a.text,a.by FROM annotations a WHERE "
                               "a.product_id=?1 AND a.day>=?2 AND (a.keyword_id IS NULL OR "
                               "a.keyword_id=(SELECT keyword_id FROM queries WHERE id=?3))"));
  QUORVIX_TRY(notes.bind_all(product_id, from, query_id));
  return each_row(notes, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(row, (st.row<std::int64_t, std::int64_t, std::string, std::string>()));
    auto& [id, day, text, by] = row;
    auto [before, after] = ranks_around(from, points, day);
    marks.push_back(
        {day, {id, day_text(day), "note", std::move(text), std::move(by), before, after}});
    return {};
  });
}

// One marker per version of the app on the first day it was seen; a version first seen
// before the period is not new within it.
DbResult<void> add_version_markers(Connection& conn, std::int64_t app_id, std::int64_t from,
                                   const DaySlots& points, Marks& marks) {
  // The period is tested in HAVING, after grouping, because a WHERE on the day would hide earlier
  // sightings. With from = 100, a version stored on days 90 and 105 has its minimum at 90 and gets
  // no marker.
  QUORVIX_TRY_LET(
      versions,
      conn.prepare("SELECT min(day),after FROM page_changes WHERE app_id=?1 AND what='version' "
                   "AND after IS NOT NULL GROUP BY after HAVING min(day)>=?2"));
  QUORVIX_TRY(versions.bind_all(app_id, from));
  return each_row(versions, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(row, (st.row<std::int64_t, std::string>()));
    auto& [day, version] = row;
    auto [before, after] = ranks_around(from, points, day);
    marks.push_back({day,
                     {std::nullopt, day_text(day), "version", std::move(version), std::nullopt,
                      before, after}});
    return {};
  });
}

// Each run of days from `start` to today without a check, as a marker from its first day
// to the next check (or today).
DbResult<void> add_gap_markers(Connection& conn, std::int64_t query_id, std::int64_t start,
                               std::int64_t today, Marks& marks) {
  QUORVIX_TRY_LET(checked, conn.prepare("SELECT day FROM checks WHERE query_id=?1 AND day>=?2"));
  QUORVIX_TRY(checked.bind_all(query_id, start));
  std::set<std::int64_t> check_days;
  QUORVIX_TRY(each_row(checked, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(day, st.get<std::int64_t>(0));
    check_days.insert(day);
    return {};
  }));
  // With start 10, today 20 and checks on 10, 11 and 15, the markers run from 12 to 15 and from 16
  // to 20. Today is never a gap's first day, so a check still due today does not open one.
  std::int64_t d = start;
  while (d < today) {
    if (check_days.contains(d)) {
      ++d;
      continue;
    }
    auto next = check_days.upper_bound(d);
    // upper_bound gives a day after d, and d is before today, so end is past d and the loop moves
    // on. The minimum matters when a check is stored for a day after today, as the statement sets
    // no upper limit.
    const std::int64_t end = next != check_days.end() ? std::min(*next, today) : today;
    marks.push_back({d,
                     {std::nullopt, day_text(d), "gap", day_text(end), std::nullopt, std::nullopt,
                      std::nullopt}});
    d = end;
  }
  return {};
}

}  // namespace

void to_json(nlohmann::json& j, const HistorySeries& series) {
  j = {{"app", series.app}, {"points", day_slots_json(series.points)}};
}

void to_json(nlohmann::json& j, const HistoryMarker& marker) {
  j = {{"id", optional_json(marker.id)},
       {"day", marker.day},
       {"kind", marker.kind},
       {"text", marker.text},
       {"by", optional_json(marker.by)},
       {"rankBefore", optional_json(marker.rank_before)},
       {"rankAfter", optional_json(marker.rank_after)}};
}

void to_json(nlohmann::json& j, const BestRank& best) {
  j = {{"rank", best.rank}, {"day", best.day}};
}

void to_json(nlohmann::json& j, const KeywordHistory& history) {
  j = {{"from", history.from},
       {"to", history.to},
       {"series", history.series},
       {"markers", history.markers},
       {"best", optional_json(history.best)},
       {"firstDay", optional_json(history.first_day)}};
}

void to_json(nlohmann::json& j, const KeywordDay& day) {
  j = {{"day", day.day}, {"apps", day.apps}, {"total", optional_json(day.total)}};
}

DbResult<DaySlots> check_and_rank_days(Connection& conn, std::int64_t query_id, std::int64_t app_id,
                                       std::int64_t first, std::int64_t last) {
  // One slot per day with both ends counted, so 100 to 102 makes three, all empty at first.
  DaySlots slots(last >= first ? static_cast<std::size_t>(last - first + 1) : 0);
  if (slots.empty()) return slots;
  QUORVIX_TRY_LET(since, watched_since(conn, app_id));

  QUORVIX_TRY_LET(
      checks, conn.prepare("SELECT day FROM checks WHERE query_id=?1 AND day BETWEEN ?2 AND ?3"));
  QUORVIX_TRY(checks.bind_all(query_id, first, last));
  QUORVIX_TRY(each_row(checks, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(day, st.get<std::int64_t>(0));
    // Days before the app was watched stay empty, since a missing rank says nothing about them.
    if (day >= since) slots[static_cast<std::size_t>(day - first)] = 0;
    return {};
  }));

  // Runs after the checks so that a place overwrites the 0. With first = 100, checks on 100, 101
  // and 103, watched since 101 and rank 4 on 103, the slots are empty, 0, empty, 4. BETWEEN keeps
  // the index inside the slots here and above.
  QUORVIX_TRY_LET(
      ranks,
      conn.prepare(
          "SELECT day,rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day BETWEEN ?3 AND ?4"));
  QUORVIX_TRY(ranks.bind_all(query_id, app_id, first, last));
  QUORVIX_TRY(each_row(ranks, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(row, st.row<std::int64_t, std::int64_t>());
    auto [day, rank] = row;
    slots[static_cast<std::size_t>(day - first)] = rank;
    return {};
  }));
  return slots;
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> ranks_around(
    std::int64_t first, const DaySlots& points, std::int64_t day) {
  const std::int64_t i = day - first;
  // Only valid for an index that is_place has accepted, as it dereferences the slot unchecked.
  auto at = [&](std::int64_t index) { return *points[static_cast<std::size_t>(index)]; };
  std::optional<std::int64_t> before;
  for (std::int64_t k : {i - 1, i - 2, i - 3, i}) {
    if (is_place(points, k)) {
      before = at(k);
      break;
    }
  }
  std::optional<std::int64_t> after;
  // Near the end of the line the farther days do not exist and a nearer one is taken: for index 10
  // on a line of 15 slots, 17, 16 and 15 fall outside and 14 is used. With none of the four on a
  // place, after stays empty.
  for (std::int64_t k : {i + 7, i + 6, i + 5, i + 4}) {
    if (is_place(points, k)) {
      after = at(k);
      break;
    }
  }
  return {before, after};
}

DbResult<KeywordHistory> keyword_history(Db& db, std::int64_t query_id,
                                         std::optional<std::int64_t> product_id,
                                         std::span<const std::int64_t> app_ids, std::int64_t days,
                                         std::int64_t now) {
  // A period beyond ten years would only make huge lines (or overflow the day numbers).
  if (days < 0 || days > kHistoryMaxDays) {
    return std::unexpected(DbError::invalid("A history covers 0 to 3650 days."));
  }
  auto guard = db.read_connection();
  Connection& conn = *guard;
  QUORVIX_TRY(ReadSnapshot::begin(conn));
  const std::int64_t today = day_of(now);

  QUORVIX_TRY_LET(first, conn.query_one<std::optional<std::int64_t>>(
                             "SELECT min(day) FROM checks WHERE query_id=?1", query_id));

  // Today counts as a day of the period, hence 29 for thirty days. With today = 1000, days = 7
  // starts at 994; days = 0 with a first check on 998 also starts at 994, and with no check at
  // 971.
  std::int64_t from = today - 29;
  if (days >= 1) {
    from = today - days + 1;
  } else if (first) {
    from = std::min(*first, today - 6);
  }

  KeywordHistory history;
  history.from = day_text(from);
  history.to = day_text(today);
  if (first) history.first_day = day_text(*first);

  // Ids past the limit are dropped without an error.
  const auto asked = app_ids.first(std::min(app_ids.size(), kHistoryMaxSeries));
  for (std::int64_t app_id : asked) {
    QUORVIX_TRY_LET(app, app_by_id_in(conn, app_id));
    QUORVIX_TRY_LET(points, check_and_rank_days(conn, query_id, app_id, from, today));
    history.series.push_back({std::move(app), std::move(points)});
  }

  // Not limited to the period, so the best day can lie before the first point. Among equal ranks
  // the newest day wins: rank 3 on days 50 and 80 gives day 80.
  if (!asked.empty()) {
    QUORVIX_TRY_LET(
        best,
        conn.query_optional<std::int64_t, std::int64_t>(
            "SELECT rank,day FROM ranks WHERE query_id=?1 AND app_id=?2 ORDER BY rank,day DESC "
            "LIMIT 1",
            query_id, asked.front()));
    if (best) history.best = BestRank{std::get<0>(*best), day_text(std::get<1>(*best))};
  }

  static const DaySlots kNoPoints;
  // Refers into history.series, so the series must not grow or be moved while the marker helpers
  // use it.
  const DaySlots& points = history.series.empty() ? kNoPoints : history.series.front().points;
  Marks marks;
  if (product_id) QUORVIX_TRY(add_note_markers(conn, *product_id, query_id, from, points, marks));
  if (!asked.empty()) QUORVIX_TRY(add_version_markers(conn, asked.front(), from, points, marks));
  // Starts no earlier than the first check, so the time before it is not shown as a gap, and a
  // query never checked has none.
  if (first) QUORVIX_TRY(add_gap_markers(conn, query_id, std::max(from, *first), today, marks));

  // By day; markers of one day keep their order: notes, versions, gaps.
  std::ranges::stable_sort(marks, {}, &std::pair<std::int64_t, HistoryMarker>::first);
  history.markers.reserve(marks.size());
  for (auto& mark : marks) history.markers.push_back(std::move(mark.second));
  return history;
}

DbResult<KeywordDay> keyword_day(Db& db, std::int64_t query_id, std::int64_t day) {
  auto guard = db.read_connection();
  Connection& conn = *guard;
  QUORVIX_TRY(ReadSnapshot::begin(conn));
  KeywordDay answer{day_text(day), {}, std::nullopt};

  QUORVIX_TRY_LET(check,
                  conn.query_optional<Blob, std::int64_t>(
                      "SELECT top,total FROM checks WHERE query_id=?1 AND day=?2", query_id, day));
  // A day without a check is not an error: the answer has the day, no apps and no total.
  if (!check) return answer;
  auto& [top, total] = *check;
  answer.total = total;

  for (std::uint64_t id : lenient_id_list(top)) {
    // The largest 64-bit id has 20 digits, so 24 bytes always suffice and ec needs no test. The
    // buffer is declared before st and outlives it, which matters because key only points into it.
    char digits[24];
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), id);
    const std::string_view key(digits, static_cast<std::size_t>(end - digits));
    QUORVIX_TRY_LET(st, conn.prepare(ios_app_by_key_sql()));
    QUORVIX_TRY(st.bind(1, key));
    QUORVIX_TRY_LET(has_row, st.step());
    // Skipping closes up the list: if the second id has no row, the third app lands at index 1, so
    // an index here is not a reliable place.
    if (!has_row) continue;
    QUORVIX_TRY_LET(app, read_app(st, 0));
    answer.apps.push_back(std::move(app));
  }
  return answer;
}

}  // namespace quorvix::db
