#include "engine/planning/first_checks.h"
#include "core/try.h"

#include "db/library/check_order.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine {

std::expected<std::size_t, ApiError> queue_first_checks(Engine& engine) {
  // The look at each start: it leaves a reader for the window, the page and the AI clients.
  const db::Db::BackgroundReads background;
  QUORVIX_TRY_LET(queries, from_db(db::never_checked_queries(*engine.db)));
  QUORVIX_TRY(queue_jobs(engine, search_jobs(queries), RunKind::Manual));
  return queries.size();
}

}  // namespace quorvix::engine
