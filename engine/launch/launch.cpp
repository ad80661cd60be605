/*
 * Builds a running engine in a fixed order: fetcher, engine, store adapters, runner, scheduler,
 * then the tasks that use them. A fetcher that cannot be made ends the launch before the data
 * folder is opened. The runner and the check-run spawner are given the same queued adapters, which
 * are built on the engine's own fetcher.
 */
#include "engine/launch/launch.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "engine/alerts/alert_hooks.h"
#include "engine/planning/check_run.h"
#include "engine/planning/first_checks.h"
#include "engine/runner/worker.h"
#include "engine/server/request.h"
#include "engine/server/server_task.h"
#include "engine/settings/play_route.h"
#include "engine/upkeep/backups.h"
#include "engine/upkeep/maintenance.h"
#include "engine/upkeep/scheduler.h"
#include "engine/upkeep/warming.h"
#include "stores/store_source.h"

namespace quorvix::engine {

namespace {

// Keywords whose adding a kill cut short are checked first. On the workers' side, so that
// neither the window nor an answer waits for the look.
void queue_lost_first_checks(Engine& engine) {
  // The hook returns nothing, so a failure ends in the log and is not passed on to the worker.
  if (auto queued = queue_first_checks(engine); !queued) {
    spdlog::warn("queue: the first checks of new keywords were not queued: {}",
                 fmt_api_error(queued.error()));
  }
}

}  // namespace

std::expected<std::shared_ptr<Engine>, ApiError> launch_engine(
    const std::filesystem::path& data_dir, LaunchParts parts) {
  // A fetcher already in the parts wins, and parts.fetcher then goes unused. A new one has to be
  // stored before parts.engine is moved into open_engine.
  if (!parts.engine.fetcher) {
    auto fetcher = stores::Fetcher::create(std::move(parts.fetcher));
    if (!fetcher) return std::unexpected(store_error_to_api(std::move(fetcher.error())));
    parts.engine.fetcher = std::move(*fetcher);
  }
  QUORVIX_TRY_LET(engine, open_engine(data_dir, std::move(parts.engine)));
  auto adapters = stores::make_store_adapters(*engine->fetcher);

  RunnerHooks hooks = alert_runner_hooks();
  hooks.server_call = server_caller(*engine);
  auto runner = std::make_shared<Runner>(*engine, adapters.queued, std::move(hooks));

  SchedulerParts scheduler;
  // Assigned only when given, so that a null does not replace what SchedulerParts starts with.
  if (parts.power) scheduler.power = std::move(parts.power);
  scheduler.spawn_check_run = check_run_spawner({adapters.queued, server_caller(*engine)});
  scheduler.dispatch_alerts = dispatch_alerts_hook();
  scheduler.spawn_maintenance = spawn_daily_maintenance;

  start_engine(*engine, EngineTasks{
                            .apply_play_proxy = apply_play_route,
                            .runner_worker = worker_task(std::move(runner)),
                            .scheduler_loop = scheduler_task(std::move(scheduler)),
                            .server_task = server_task,
                            .before_first_job = queue_lost_first_checks,
                        });
  // Last, so that it never holds up what the program needs to run.
  spawn_warming(*engine);
  // The task borrows the engine by reference, so it has to end before the engine is destroyed.
  engine->tasks.spawn([&e = *engine](std::stop_token) { remove_left_backup_parts(e); });
  return engine;
}

}  // namespace quorvix::engine
