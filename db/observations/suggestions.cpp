/*
 * Keeps suggestion lists as JSON text in two tables and reads them back. A save encodes the list
 * once and writes that text both to suggestions, which holds the current list, and to
 * suggest_days, which holds one per day. The readers that answer lists decode the text with
 * read_string_list, so text that cannot be read is an error and not an empty list. A missing row
 * is a success with an empty optional or vector, which keeps "nothing saved" apart from "an empty
 * list was saved".
 */
#include "db/observations/suggestions.h"
#include "core/try.h"

#include "core/json_text.h"
#include "db/day.h"
#include "db/json.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

// A conflict updates the existing row in place, so a later save replaces both the time and the
// list, even when its `at` is older than the stored one.
constexpr std::string_view kSaveNewest =
    "INSERT INTO suggestions VALUES (?1,?2,?3,?4) ON CONFLICT DO UPDATE SET "
    "at=excluded.at,list=excluded.list";
constexpr std::string_view kSaveDay = "INSERT OR REPLACE INTO suggest_days VALUES (?1,?2,?3,?4)";
// The bound ?3 is now - max_age and the comparison is strict: with now 10000 and max_age 3600, a
// list saved at 6401 is fresh and one saved at 6400 is not.
constexpr std::string_view kFresh =
    "SELECT list FROM suggestions WHERE country=?1 AND start=?2 AND at>?3";
constexpr std::string_view kNewest =
    "SELECT at,list FROM suggestions WHERE country=?1 AND start=?2";
constexpr std::string_view kRecent =
    "SELECT start,list FROM suggestions WHERE country=?1 ORDER BY at DESC LIMIT ?2";
constexpr std::string_view kDaysSince =
    "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day>=?3 ORDER BY day";
// BETWEEN takes in both end days. Two days equally far from the target, such as 98 and 102 for
// 100, tie, and the statement does not settle which of them comes back.
constexpr std::string_view kDayNear =
    "SELECT day,list FROM suggest_days WHERE country=?1 AND start=?2 AND day BETWEEN ?3 AND ?4 "
    "ORDER BY abs(day-?5) LIMIT 1";
constexpr std::string_view kFirstDay = "SELECT MIN(day) FROM suggest_days WHERE country=?1";

}  // namespace

std::string json_string_list(std::span<const std::string> items) {
  std::string out;
  out.reserve(128);
  // The brackets are written outside the loop, so an empty span gives "[]", which is still a JSON
  // array.
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, items[i]);
  }
  out += ']';
  return out;
}

DbResult<void> save_suggestions(Db& db, std::string_view country, std::string_view start,
                                std::span<const std::string> list, std::int64_t now) {
  // Text and day are worked out before the write begins, so both tables get the same text and the
  // write itself only runs the two statements.
  const std::string text = json_string_list(list);
  const std::int64_t day = day_of(now);
  return db.write([&](Writer& w) -> DbResult<void> {
    QUORVIX_TRY(w->execute(kSaveNewest, country, start, now, text));
    return w->execute(kSaveDay, country, start, day, text);
  });
}

DbResult<std::optional<std::vector<std::string>>> fresh_suggestions(Db& db,
                                                                    std::string_view country,
                                                                    std::string_view start,
                                                                    std::int64_t max_age,
                                                                    std::int64_t now) {
  using Out = std::optional<std::vector<std::string>>;
  return db.read([&](Connection& c) -> DbResult<Out> {
    // A list that is too old and a list that was never saved both give no row, so the caller
    // cannot tell them apart here; suggestions_of can.
    QUORVIX_TRY_LET(row, c.query_optional<std::string>(kFresh, country, start, now - max_age));
    if (!row) return Out{};
    QUORVIX_TRY_LET(list, read_string_list(*row));
    return Out{std::move(list)};
  });
}

DbResult<std::optional<SavedSuggestions>> suggestions_of(Db& db, std::string_view country,
                                                         std::string_view start) {
  using Out = std::optional<SavedSuggestions>;
  return db.read([&](Connection& c) -> DbResult<Out> {
    QUORVIX_TRY_LET(row, c.query_optional<std::int64_t, std::string>(kNewest, country, start));
    if (!row) return Out{};
    QUORVIX_TRY_LET(list, read_string_list(std::get<1>(*row)));
    return Out{SavedSuggestions{std::get<0>(*row), std::move(list)}};
  });
}

DbResult<std::vector<std::pair<std::string, std::vector<std::string>>>> recent_suggestions(
    Db& db, std::string_view country) {
  using Out = std::vector<std::pair<std::string, std::vector<std::string>>>;
  return db.read([&](Connection& c) -> DbResult<Out> {
    QUORVIX_TRY_LET(st, c.prepare(kRecent));
    QUORVIX_TRY(st.bind_all(country, kRecentStarts));
    QUORVIX_TRY_LET(rows, read_rows(st, [](const Statement& row) {
                      return row.row<std::string, std::string>();
                    }));
    // Every list is read before any is answered: one bad list fails the whole read.
    Out out;
    out.reserve(rows.size());
    for (auto& [start, text] : rows) {
      QUORVIX_TRY_LET(list, read_string_list(text));
      out.emplace_back(std::move(start), std::move(list));
    }
    return out;
  });
}

DbResult<std::vector<DayList>> day_lists_since(Db& db, std::string_view country,
                                               std::string_view start, std::int64_t first_day) {
  return db.read([&](Connection& c) -> DbResult<std::vector<DayList>> {
    QUORVIX_TRY_LET(st, c.prepare(kDaysSince));
    QUORVIX_TRY(st.bind_all(country, start, first_day));
    QUORVIX_TRY_LET(rows, read_rows(st, [](const Statement& row) {
                      return row.row<std::int64_t, std::string>();
                    }));
    std::vector<DayList> out;
    out.reserve(rows.size());
    // Days without a saved list have no entry, so neighbours in the result may lie more than one
    // day apart; use `day`, not the index, to measure time.
    for (auto& [day, text] : rows) {
      QUORVIX_TRY_LET(list, read_string_list(text));
      out.push_back(DayList{day, std::move(list)});
    }
    return out;
  });
}

DbResult<std::optional<DayList>> day_list_near(Db& db, std::string_view country,
                                               std::string_view start, std::int64_t from,
                                               std::int64_t to, std::int64_t target) {
  using Out = std::optional<DayList>;
  return db.read([&](Connection& c) -> DbResult<Out> {
    // The arguments follow ?1 to ?5: the target comes last and only orders the rows, while from
    // and to limit them. With from after to, nothing matches and the answer is none.
    QUORVIX_TRY_LET(row, c.query_optional<std::int64_t, std::string>(kDayNear, country, start, from,
                                                                     to, target));
    if (!row) return Out{};
    QUORVIX_TRY_LET(list, read_string_list(std::get<1>(*row)));
    return Out{DayList{std::get<0>(*row), std::move(list)}};
  });
}

DbResult<std::optional<std::int64_t>> first_list_day(Db& db, std::string_view country) {
  return db.read([&](Connection& c) -> DbResult<std::optional<std::int64_t>> {
    // MIN without GROUP BY gives one row even when no day matches, holding NULL. That is why this
    // uses query_one with an optional value and not query_optional.
    return c.query_one<std::optional<std::int64_t>>(kFirstDay, country);
  });
}

}  // namespace quorvix::db
