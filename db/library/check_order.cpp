/*
 * Reads which tracked queries a check should search and how far each country has come. Each
 * function does its work in one db.read and changes nothing. The statements over tracked rows
 * count or list a query once, however many products track it. check_order and country_status group
 * in SQL and sort in C++, never_checked_queries leaves the order to SQL, and latest_times follows
 * the order of its input.
 */
#include "db/library/check_order.h"
#include "core/try.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quorvix::db {

namespace {

// Grouped in SQL and put in order here: sorting in C++ costs a fraction of SQLite's
// temporary B-tree over the three aggregates. The first tracked id makes the order total.
constexpr std::string_view kCheckOrder =
    "SELECT t.query_id, min(p.kind='idea'), l.at, min(p.position), min(t.id) FROM tracked t "
    "JOIN products p ON p.id=t.product_id LEFT JOIN latest l ON l.query_id=t.query_id WHERE "
    "p.paused=0 GROUP BY t.query_id";

// A query never checked counts with the time 0, so with no run yet (since 0) every tracked
// query is done.
constexpr std::string_view kCountryStatus =
    "SELECT q.country, count(*), sum(EXISTS(SELECT 1 FROM jobs j WHERE j.query_id=q.id AND "
    "j.kind='search')), sum(coalesce(l.at,0)>=?1), sum(EXISTS(SELECT 1 FROM failures f "
    "WHERE f.query_id=q.id AND f.at>=?1))\n"
    "FROM queries q LEFT JOIN latest l ON l.query_id=q.id WHERE q.id IN (SELECT query_id FROM "
    "tracked) GROUP BY 1";

// From the never-checked queries outward (CROSS JOIN keeps that order), so that a library
// whose queries were all checked answers without reading its tracked rows.
constexpr std::string_view kNeverChecked =
    "SELECT t.query_id FROM never_checked n CROSS JOIN tracked t ON t.query_id=n.query_id "
    "JOIN products p ON p.id=t.product_id WHERE p.paused=0 "
    "AND NOT EXISTS (SELECT 1 FROM jobs j WHERE j.query_id=t.query_id AND j.kind='search') "
    "GROUP BY t.query_id ORDER BY min(t.id)";

constexpr std::string_view kLatestAt = "SELECT at FROM latest WHERE query_id=?1";

}  // namespace

void to_json(nlohmann::ordered_json& j, const CountryStatus& status) {
  j = nlohmann::ordered_json{{"country", status.country},
                             {"total", status.total},
                             {"waiting", status.waiting},
                             {"done", status.done},
                             {"failed", status.failed}};
}

DbResult<std::vector<QueryTurn>> check_order(Db& db) {
  // Holds the two sort keys that QueryTurn does not carry; they are dropped once the order is set.
  struct Keyed {
    QueryTurn turn;
    std::int64_t position = 0;
    std::int64_t first_tracked = 0;
  };
  QUORVIX_TRY_LET(read, db.read([](Connection& r) -> DbResult<std::vector<Keyed>> {
    QUORVIX_TRY_LET(st, r.prepare(kCheckOrder));
    std::vector<Keyed> out;
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      // The types follow the columns of kCheckOrder one by one. The second is min(p.kind='idea'):
      // a query tracked by an idea (1) and an app (0) gives 0, so it is not idea-only.
      QUORVIX_TRY_LET(
          row,
          st.row<std::int64_t, bool, std::optional<std::int64_t>, std::int64_t, std::int64_t>());
      auto& [query_id, idea_only, latest_at, position, first] = row;
      out.push_back({{query_id, idea_only, latest_at}, position, first});
    }
  }));
  // Tuples compare from the left and false sorts before true: (false, 2, 40) comes before (false,
  // 5, 7), and both before (true, 1, 3). Position therefore matters only within a group, and the
  // first tracked id only between equal positions.
  std::ranges::sort(read, {}, [](const Keyed& k) {
    return std::tuple(k.turn.idea_only, k.position, k.first_tracked);
  });
  std::vector<QueryTurn> turns;
  turns.reserve(read.size());
  for (Keyed& k : read) turns.push_back(k.turn);
  return turns;
}

DbResult<std::vector<std::int64_t>> never_checked_queries(Db& db) {
  return db.read([](Connection& r) -> DbResult<std::vector<std::int64_t>> {
    // Grouping gives a query once, placed by its smallest tracked id among the unpaused products;
    // a paused product neither adds a query nor moves it forward.
    QUORVIX_TRY_LET(st, r.prepare(kNeverChecked));
    std::vector<std::int64_t> out;
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(row, st.row<std::int64_t>());
      out.push_back(row);
    }
  });
}

DbResult<std::vector<std::optional<std::int64_t>>> latest_times(
    Db& db, std::span<const std::int64_t> query_ids) {
  return db.read([&](Connection& r) -> DbResult<std::vector<std::optional<std::int64_t>>> {
    std::vector<std::optional<std::int64_t>> out;
    out.reserve(query_ids.size());
    // One lookup per id keeps the answer aligned with `query_ids` index by index, repeated ids
    // included. A query without a row in `latest` gives an empty entry, not an error.
    for (const std::int64_t id : query_ids) {
      QUORVIX_TRY_LET(row, r.query_optional<std::int64_t>(kLatestAt, id));
      out.push_back(row);
    }
    return out;
  });
}

DbResult<std::vector<CountryStatus>> country_status(Db& db, std::int64_t since) {
  auto read = db.read([&](Connection& r) -> DbResult<std::vector<CountryStatus>> {
    QUORVIX_TRY_LET(st, r.prepare(kCountryStatus));
    // The one bound value serves both the done and the failed count. With since = 100, an answer
    // at 100 counts as done and one at 99 does not. Each count is tested separately, so a query
    // with a waiting job can also be done.
    QUORVIX_TRY(st.bind(1, since));
    std::vector<CountryStatus> out;
    for (;;) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(
          row, st.row<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t>());
      auto& [country, total, waiting, done, failed] = row;
      out.push_back({std::move(country), total, waiting, done, failed});
    }
  });
  if (!read) return read;
  // The total is negated to put larger countries first: (false, false, -40) comes before (false,
  // false, -10), then (false, true, -90) where nothing is done, then the countries still waiting.
  // The sort is stable, so countries with equal keys keep the order the statement gave them.
  std::ranges::stable_sort(*read, [](const CountryStatus& a, const CountryStatus& b) {
    const auto key = [](const CountryStatus& s) {
      return std::tuple(s.waiting > 0, s.done == 0, -s.total);
    };
    return key(a) < key(b);
  });
  return read;
}

}  // namespace quorvix::db
