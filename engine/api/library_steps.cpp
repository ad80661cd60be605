/*
 * Runs the planning and queueing that follow a library change, and turns a failure into a log
 * line. Both functions return nothing, so a handler cannot fail because of them.
 */
#include "engine/api/library_steps.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "engine/api/dispatch.h"
#include "engine/api/helpers.h"
#include "engine/planning/job_builders.h"
#include "engine/planning/planner.h"

namespace quorvix::engine::api {

void plan_after_change(Engine& engine, std::optional<std::int64_t> product,
                       std::string_view method) {
  auto planned = plan_jobs(engine, false, product);
  if (!planned) {
    // The detail is optional and logged as empty text when absent. The whole message goes through
    // log_text first.
    spdlog::error("plan: method={} {}", method,
                  log_text(fmt::format("{} {}", fmt_api_error(planned.error()),
                                       planned.error().detail.value_or(""))));
  }
}

void queue_after_change(Engine& engine, std::span<const std::int64_t> query_ids,
                        std::string_view method) {
  // Without this return, a change that needs no searches would still ask for a manual run with no
  // jobs.
  if (query_ids.empty()) return;
  auto queued = queue_jobs(engine, search_jobs(query_ids), RunKind::Manual);
  if (!queued) {
    spdlog::error("queue: method={} {}", method,
                  log_text(fmt::format("{} {}", fmt_api_error(queued.error()),
                                       queued.error().detail.value_or(""))));
  }
}

}  // namespace quorvix::engine::api
