#include "engine/api/library_steps.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "engine/job_builders.h"
#include "engine/planner.h"

namespace quorvix::engine::api {

void plan_after_change(Engine& engine, std::optional<std::int64_t> product,
                       std::string_view method) {
  auto planned = plan_jobs(engine, false, product);
  if (!planned) {
    spdlog::error("plan: method={} {} {}", method, fmt_api_error(planned.error()),
                  planned.error().detail.value_or(""));
  }
}

void queue_after_change(Engine& engine, std::span<const std::int64_t> query_ids,
                        std::string_view method) {
  if (query_ids.empty()) return;
  std::vector<db::NewJob> jobs;
  jobs.reserve(query_ids.size());
  for (std::int64_t id : query_ids) jobs.push_back(search_job(id, 0));
  auto queued = queue_jobs(engine, jobs, RunKind::Manual);
  if (!queued) {
    spdlog::error("queue: method={} {} {}", method, fmt_api_error(queued.error()),
                  queued.error().detail.value_or(""));
  }
}

}  // namespace quorvix::engine::api
