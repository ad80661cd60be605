#include "db/observations/failures.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kFailedChecks =
    "SELECT q.id,k.text,q.country,f.at,f.reason,l.query_id IS NOT NULL FROM failures f "
    "JOIN queries q ON q.id=f.query_id JOIN keywords k ON k.id=q.keyword_id "
    "LEFT JOIN latest l ON l.query_id=q.id "
    "WHERE EXISTS (SELECT 1 FROM tracked t WHERE t.query_id=q.id) "
    "ORDER BY f.at DESC LIMIT ?1";

}  // namespace

DbResult<std::vector<FailedCheck>> failed_checks(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<FailedCheck>> {
    auto st = c.prepare(kFailedChecks);
    if (!st) return std::unexpected(std::move(st.error()));
    QUORVIX_DB_TRY(st->bind(1, kFailedChecksShown));
    std::vector<FailedCheck> out;
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return out;
      auto row = st->row<std::int64_t, std::string, std::string, std::int64_t, std::string, bool>();
      if (!row) return std::unexpected(std::move(row.error()));
      auto& [query_id, text, country, at, reason, has_old] = *row;
      out.push_back(
          {query_id, std::move(text), std::move(country), at, std::move(reason), has_old});
    }
  });
}

}  // namespace quorvix::db
