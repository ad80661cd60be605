#include "engine/runner/worker.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "db/jobs.h"
#include "engine/job_permits.h"
#include "engine/runner/outcome.h"
#include "engine/runner/run_job.h"

namespace quorvix::engine {

namespace {

bool gated(Runner& runner) {
  Engine& engine = runner.engine;
  if (engine.stopping || engine.paused) return true;
  return engine.on_battery && !engine.settings.copy().on_battery;
}

void note_duration(Runner& runner, core::Source source, std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  runner.durations.with([&](Durations& durations) {
    std::deque<double>& ring = durations[source];
    ring.push_back(seconds);
    while (ring.size() > kDurationsKept) ring.pop_front();
  });
}

}  // namespace

std::optional<std::chrono::seconds> worker_pass(Runner& runner, core::Source source,
                                                std::stop_token stop) {
  Engine& engine = runner.engine;
  if (gated(runner)) return kIdleWait;

  const std::int64_t now = engine.clock();
  if (auto until = slowed_until(engine, source, now)) {
    return std::clamp(std::chrono::seconds(*until - now), kSlowedMinWait, kIdleWait);
  }

  auto taken = db::take_job(*engine.db, source, now);
  if (!taken) {
    spdlog::error("take_job: {}", taken.error().text);
    return kDbErrorWait;
  }
  if (!*taken) return kIdleWait;
  const db::Job& job = **taken;

  // The job stays marked running while the worker waits for its turn.
  JobPermit permit(engine.job_permits);
  const auto started = std::chrono::steady_clock::now();
  JobResult result = run_job(runner, job, stop);
  note_duration(runner, source, std::chrono::steady_clock::now() - started);

  if (apply_outcome(runner, job, source, result) == Outcome::Offline) return kOfflineWait;
  engine.events.send({{"type", "progress"}});
  run_end_check(runner);
  return std::nullopt;
}

void runner_worker(Runner& runner, core::Source source, std::stop_token stop) {
  Engine& engine = runner.engine;
  for (;;) {
    // Registered before the gates and the queue are looked at, so a wake raised from here
    // on cuts the wait short.
    const WakeSignal::Ticket ticket = engine.wake.ticket();
    auto wait = worker_pass(runner, source, stop);
    if (!wait) continue;
    runner.wait(engine, ticket, *wait, stop);
    if (engine.stopping || stop.stop_requested()) return;
  }
}

std::function<void(Engine&, core::Source, std::stop_token)> worker_task(
    std::shared_ptr<Runner> runner) {
  return [runner = std::move(runner)](Engine&, core::Source source, std::stop_token stop) {
    runner_worker(*runner, source, std::move(stop));
  };
}

void run_end_check(Runner& runner) {
  Engine& engine = runner.engine;
  auto progress = db::run_progress(*engine.db);
  if (progress && !progress->running) {
    // One swap: of two workers ending a run's last jobs together, one hands it over.
    if (engine.alerts_pending.exchange(false)) {
      if (runner.hooks.dispatch_alerts) {
        if (auto sent = runner.hooks.dispatch_alerts(engine, false); !sent) {
          spdlog::error("alerts: {}", sent.error());
        }
      }
      engine.events.send({{"type", "finished"}});
      return;
    }
  }
  auto again = db::run_progress(*engine.db);
  if (again && again->running) engine.alerts_pending = true;
}

RunnerWait wake_or_timeout() {
  return [](Engine& engine, WakeSignal::Ticket ticket, std::chrono::seconds wait,
            std::stop_token stop) {
    engine.wake.wait_until(ticket, std::chrono::steady_clock::now() + wait, std::move(stop));
  };
}

}  // namespace quorvix::engine
