#pragma once

// The scheduler: one tick at once and then 20 seconds after each tick ended. A tick follows
// the power status, starts the day's planned check run, sends the alert digest when one is
// due and starts the daily maintenance. What it started is recorded in the settings rows
// "planned_at", "digest_at" and "backup_day" before the work starts, so a restart repeats
// nothing.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/planning/check_run.h"
#include "engine/upkeep/power.h"

namespace quorvix::engine {

inline constexpr std::chrono::seconds kTickEvery{20};
// A planned run missed by at most this much still starts when catching up is off.
inline constexpr std::int64_t kPlannedRunGrace = 3601;

// What the tick starts; each is its own piece of the engine and returns at once.
struct SchedulerParts {
  std::shared_ptr<PowerStatus> power = system_power_status();
  // Starts the planned check run (check_run_task) as a task of its own.
  std::function<void(Engine&)> spawn_check_run;
  // Hands the collected alerts to delivery (called with digest true); the error's text
  // when it failed.
  std::function<std::expected<void, std::string>(Engine&, bool digest)> dispatch_alerts;
  // Starts the daily maintenance as a task of its own.
  std::function<void(Engine&)> spawn_maintenance;
};

// Starts check_run_task with the parts as one of the engine's short tasks.
std::function<void(Engine&)> check_run_spawner(CheckRunParts parts);

// One tick; a failing step ends it with the log line "tick: CODE: message".
void schedule_tick(Engine& engine, const SchedulerParts& parts);

// Ticks until the stop request or the engine's stopping flag.
void scheduler_loop(Engine& engine, const SchedulerParts& parts, std::stop_token stop);

// The loop as the task that start_engine runs.
std::function<void(Engine&, std::stop_token)> scheduler_task(SchedulerParts parts);

}  // namespace quorvix::engine
