/*
 * Lists recorded check failures, newest first, in a single read that joins each to its keyword and
 * notes whether an older answer is still stored.
 */
#include "db/observations/failures.h"
#include "core/try.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

// EXISTS rather than a join on tracked: a query tracked by two products would otherwise appear
// twice and use up two of the limited rows. The left join on latest keeps failures that have no
// earlier answer.
constexpr std::string_view kFailedChecks =
    "SELECT q.id,k.text,q.country,f.at,f.reason,l.query_id IS NOT NULL FROM failures f "
    "JOIN queries q ON q.id=f.query_id JOIN keywords k ON k.id=q.keyword_id "
    "LEFT JOIN latest l ON l.query_id=q.id "
    "WHERE EXISTS (SELECT 1 FROM tracked t WHERE t.query_id=q.id) "
    "ORDER BY f.at DESC LIMIT ?1";

}  // namespace

DbResult<std::vector<FailedCheck>> failed_checks(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<FailedCheck>> {
    QUORVIX_TRY_LET(st, c.prepare(kFailedChecks));
    QUORVIX_TRY(st.bind(1, kFailedChecksShown));
    return read_rows(st, [](const Statement& row) -> DbResult<FailedCheck> {
      QUORVIX_TRY_LET(
          cells,
          (row.row<std::int64_t, std::string, std::string, std::int64_t, std::string, bool>()));
      auto& [query_id, text, country, at, reason, has_old] = cells;
      return FailedCheck{query_id, std::move(text),   std::move(country),
                         at,       std::move(reason), has_old};
    });
  });
}

}  // namespace quorvix::db
