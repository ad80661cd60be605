#include <cmath>

#include "core/source.h"
#include "core/try.h"
#include "db/library/check_order.h"
#include "db/library/keywords.h"
#include "db/observations/failures.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/planning/planner.h"
#include "engine/runner/status.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
// A check by hand, then how the runner stands; a failed status read leaves the jobs queued.
ApiResult<json> plan_then_status(Request& r, std::optional<std::int64_t> product) {
  QUORVIX_TRY(plan_jobs(r.engine, true, product));
  QUORVIX_TRY_LET(status, runner_status(r.engine, r.readings));
  return runner_status_json(status);
}
}  // namespace

ApiResult<json> check_all(Request& r) { return plan_then_status(r, std::nullopt); }

ApiResult<json> check_product(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  return plan_then_status(r, product);
}

ApiResult<json> check_tracked(Request& r) {
  QUORVIX_TRY_LET(ids, arg_i64_list(r.args, "ids"));
  QUORVIX_TRY_LET(queries, from_db(db::tracked_query(*r.engine.db, ids)));
  if (auto queued = queue_searches(r.engine, queries); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return nullptr;
}

ApiResult<json> check_queries(Request& r) {
  QUORVIX_TRY_LET(ids, arg_i64_list(r.args, "ids"));
  // Ids without a query are passed over, as check.tracked passes over unknown tracked ids,
  // so that one stale id does not hold back the others.
  std::vector<std::int64_t> known;
  for (std::int64_t id : ids) {
    auto info = db::query_info(*r.engine.db, id);
    if (info) {
      known.push_back(id);
    } else if (info.error().kind != db::DbErrorKind::NotFound) {
      return std::unexpected(user_error_text(std::move(info.error())));
    }
  }
  if (auto queued = queue_searches(r.engine, known); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return nullptr;
}

ApiResult<json> checks_failed(Request& r) {
  QUORVIX_TRY_LET(failed, from_db(db::failed_checks(*r.engine.db)));
  return failed_checks_json(failed);
}

ApiResult<json> checks_coverage(Request& r) {
  QUORVIX_TRY_LET(order, from_db(db::check_order(*r.engine.db)));
  const double per_minute =
      core::source_info(core::Source::AppleSearch).per_minute * fetch_speed(r.engine);
  return json{{"searches", static_cast<std::int64_t>(order.size())},
              {"left", jobs_eta(r.engine, r.readings)},
              {"perMinute", std::isfinite(per_minute) ? json(per_minute) : json(nullptr)}};
}

}  // namespace quorvix::engine::api
