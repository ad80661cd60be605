#include "engine/runner/worker.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "db/jobs.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "db/observations/charts.h"
#include "engine/job_permits.h"
#include "engine/planning/job_builders.h"
#include "engine/runner/outcome.h"
#include "engine/runner/run_job.h"

namespace quorvix::engine {

namespace {

bool gated(Runner& runner, core::Source source, const std::stop_token& stop) {
  Engine& engine = runner.engine;
  if (engine.stopping || stop.stop_requested() || engine.paused) return true;
  if (engine.on_battery && !engine.settings.copy().on_battery) return true;
  // Play searches through a proxy wait for the keyring, which keeps the proxy's password:
  // sent without it, every one of them would be refused at the proxy and recorded so.
  return source == core::Source::PlaySearch && !engine.secrets->is_answered() &&
         engine.settings.copy().play_proxy;
}

void note_duration(Runner& runner, core::Source source, std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  runner.durations.with([&](Durations& durations) {
    std::deque<double>& ring = durations[source];
    ring.push_back(seconds);
    while (ring.size() > kDurationsKept) ring.pop_front();
  });
}

// Claims the end of the run for this worker: true for the one caller that moves the mark
// up to it. A run that closed with its first finished job, or with two at once, was never
// seen open, so the mark and not the open flag says whether its end is still to announce.
bool claim_run_end(Engine& engine, std::int64_t run_id) {
  std::int64_t seen = engine.announced_run.load();
  while (seen < run_id) {
    if (engine.announced_run.compare_exchange_weak(seen, run_id)) return true;
  }
  return false;
}

}  // namespace

void lookup_follow_up(Runner& runner, const db::Job& job) {
  Engine& engine = runner.engine;
  const std::string country = payload_text(job.payload, "country");
  auto library = db::load_library(*engine.db);
  if (!library) return;
  const std::int64_t now = engine.clock();
  std::vector<db::NewJob> charts;
  for (const db::Product& product : library->products) {
    if (product.paused || !product.ios ||
        std::ranges::find(product.countries, country) == product.countries.end()) {
      continue;
    }
    auto pages = db::page_info(*engine.db, product.ios->id, country);
    if (!pages) continue;
    auto page = pages->find(product.ios->id);
    if (page == pages->end()) continue;
    auto category = std::ranges::find_if(
        page->second.categories, [](const core::Category& c) { return charted_category(c.id); });
    if (category == page->second.categories.end()) continue;
    auto place =
        db::chart_rank_today(*engine.db, product.ios->id, country, "grossing", category->id, now);
    if (!place || place->checked) continue;
    charts.push_back(chart_job("free", category->id, country, 2));
    charts.push_back(chart_job("grossing", category->id, country, 2));
  }
  if (charts.empty()) return;
  (void)db::enqueue_jobs(*engine.db, charts, false, now);
  wake_runner(engine);
}

std::optional<std::chrono::seconds> worker_pass(Runner& runner, core::Source source,
                                                std::stop_token stop) {
  Engine& engine = runner.engine;
  if (gated(runner, source, stop)) return kIdleWait;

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
  if (job.kind == kLookupKind) lookup_follow_up(runner, job);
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
    engine.alerts_pending = false;
    if (claim_run_end(engine, progress->run_id)) {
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
