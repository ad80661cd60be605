/*
 * Wakes at a fixed interval and decides on each tick whether a check run, a digest or the daily
 * maintenance is due. Setting rows remember what was done, so a restart does not repeat it. Each
 * row is written before its work starts: a failed write starts nothing, and work that fails later
 * is not tried again on every tick. The work comes in as functions in SchedulerParts, and an empty
 * one is passed over.
 */
#include "engine/upkeep/scheduler.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "db/day.h"
#include "db/library/library.h"
#include "engine/settings/settings_table.h"
#include "engine/upkeep/schedule.h"

namespace quorvix::engine {
namespace {

// The error's text as the log line shows it.
using TickResult = std::expected<void, std::string>;

TickResult api_failure(db::DbError error) {
  return std::unexpected(fmt_api_error(user_error_text(std::move(error))));
}

TickResult write_row(Engine& engine, std::string_view key, std::int64_t value) {
  if (auto written = set_setting_int(*engine.db, key, value); !written) {
    return api_failure(std::move(written.error()));
  }
  return {};
}

// The exchange stores the new state and answers the old one, so the runner is woken and the event
// sent only on a change. Without a power source the computer counts as on mains.
void follow_power(Engine& engine, const SchedulerParts& parts) {
  const bool on_battery = parts.power != nullptr && parts.power->on_battery();
  if (engine.on_battery.exchange(on_battery) == on_battery) return;
  wake_runner(engine);
  engine.events.send({{"type", "progress"}});
}

// Compares the latest check time with the time of the last planned run. With checks at 06:00 and a
// row from yesterday 06:01, a tick today at 06:00 finds the row older than `due` and goes on; it
// stores `now`, so the following ticks return early until tomorrow.
TickResult planned_run(Engine& engine, const SchedulerParts& parts, const Settings& settings,
                       std::int64_t now) {
  const std::int64_t due = last_due(now, check_clock_time(settings.check_at));
  const std::int64_t planned = get_setting_int(*engine.db, setting_key::kPlannedAt).value_or(0);
  if (planned >= due) return {};
  if (auto written = write_row(engine, setting_key::kPlannedAt, now); !written) return written;
  // Long past its time with catching up off, the day's check is skipped: the row keeps it
  // from being tried again before the next check time.
  if (planned == 0 || now - due < kPlannedRunGrace || settings.catch_up) {
    if (parts.spawn_check_run) parts.spawn_check_run(engine);
  }
  return {};
}

// A digest missed while the computer was off goes out late, once. Weekly, with the last one sent
// on Monday a week ago, a tick on Wednesday finds this Monday 09:00 due, sends, and then rests
// until next Monday. When digest_due answers 0, the row is never below it and nothing is sent.
TickResult digest(Engine& engine, const SchedulerParts& parts, const Settings& settings,
                  std::int64_t now) {
  if (settings.alerts.when == "now") return {};
  const std::int64_t sent = get_setting_int(*engine.db, setting_key::kDigestAt).value_or(0);
  const std::int64_t due = digest_due(now, settings.alerts.when == "week", db::local_zone());
  if (sent >= due) return {};
  if (auto written = write_row(engine, setting_key::kDigestAt, now); !written) return written;
  return parts.dispatch_alerts ? parts.dispatch_alerts(engine, true) : TickResult{};
}

TickResult daily_backup(Engine& engine, const SchedulerParts& parts, const Settings& settings,
                        std::int64_t now) {
  if (!settings.backup_daily) return {};
  const std::int64_t today = db::day_of(now);
  // Tests for the same day, not a later one, so a clock set back to another day also brings a
  // backup. It comes before the library is loaded, which spares that load on the day's remaining
  // ticks.
  if (get_setting_int(*engine.db, setting_key::kBackupDay).value_or(0) == today) return {};
  auto library = db::load_library(*engine.db);
  if (!library) return api_failure(std::move(library.error()));
  // Nothing to keep yet: the row stays unwritten, so the next tick looks again.
  if (library->products.empty()) return {};
  if (auto written = write_row(engine, setting_key::kBackupDay, today); !written) return written;
  if (parts.spawn_maintenance) parts.spawn_maintenance(engine);
  return {};
}

}  // namespace

// Each task gets its own copy of the parts, so it does not depend on the returned function staying
// alive. The engine is held by reference and must outlive the task.
std::function<void(Engine&)> check_run_spawner(CheckRunParts parts) {
  return [parts = std::move(parts)](Engine& engine) {
    engine.tasks.spawn(
        [&engine, parts](std::stop_token stop) { check_run_task(engine, parts, std::move(stop)); });
  };
}

void schedule_tick(Engine& engine, const SchedulerParts& parts) {
  const Settings settings = engine.settings.copy();
  follow_power(engine, parts);
  // One reading of the clock serves all three steps, so the times they compare and store agree
  // within a tick.
  const std::int64_t now = engine.clock();
  TickResult result = planned_run(engine, parts, settings, now);
  // A failure leaves the later steps to the next tick. A digest that fails to go out has its row
  // written by then, so it holds the backup up for one tick only.
  if (result) result = digest(engine, parts, settings, now);
  if (result) result = daily_backup(engine, parts, settings, now);
  if (!result) spdlog::error("tick: {}", result.error());
}

void scheduler_loop(Engine& engine, const SchedulerParts& parts, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  while (!engine.stopping && !stop.stop_requested()) {
    schedule_tick(engine, parts);
    std::unique_lock lock(mutex);
    // Nothing notifies this variable and the condition is never true: the wait ends when the
    // interval is over, or at once when the token asks for a stop. The mutex guards no data; the
    // wait just needs one.
    never.wait_for(lock, stop, kTickEvery, [] { return false; });
  }
}

// The returned function owns the parts, which scheduler_loop uses by reference for as long as it
// runs.
std::function<void(Engine&, std::stop_token)> scheduler_task(SchedulerParts parts) {
  return [parts = std::move(parts)](Engine& engine, std::stop_token stop) {
    scheduler_loop(engine, parts, std::move(stop));
  };
}

}  // namespace quorvix::engine
