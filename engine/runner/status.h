#pragma once

// How the runner stands, for the status requests, the tray and the AI tools: the newest
// run and the queue, the time left, the flags, the slow-downs, the next planned check and
// the broken sources. Read-only, safe from any request at any time.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/source.h"
#include "db/jobs.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

// A source slowed down now.
struct SlowedSource {
  std::string source;  // id
  std::string label;
  std::int64_t until = 0;
  bool operator==(const SlowedSource&) const = default;
};

struct RunnerStatus {
  db::RunProgress progress;
  std::int64_t left = 0;  // jobs_eta
  bool paused = false;
  bool online = true;
  bool on_battery = false;
  std::vector<SlowedSource> slowed;  // in source order
  std::int64_t next_check = 0;
  std::vector<std::string> broken;  // labels, in no particular order
};

// One line of the sources view.
struct SourceLimit {
  std::string source;  // id
  std::string label;
  std::int64_t waiting = 0;
  double per_minute = 0;  // not finite: null in JSON
  std::optional<std::int64_t> until;
};

// What the status reads of the source workers besides the engine's own state, plugged in
// by them; an empty one reads as nothing recorded.
struct RunnerReadings {
  // The durations in seconds of the source's last jobs.
  std::function<std::vector<double>(core::Source)> durations;
};

// The readings of the running source workers.
RunnerReadings runner_readings(Runner& runner);

// A source's jobs count at the mean of its recorded durations once it has this many.
inline constexpr std::size_t kMeasuredAfter = 5;

// The queue's counts come from db::queue_counts, kept between calls; the flags, slow-downs,
// next check and broken sources are read from memory each time.
std::expected<RunnerStatus, ApiError> runner_status(Engine& engine, const RunnerReadings& readings);

// Whether runner_status reads nothing but kept counts now (db::queue_counts_kept): asked where
// a reader is held, it takes no other.
bool runner_status_kept(Engine& engine);

// Seconds until the queue is empty: the slowest source, as the sources work side by side.
// 0 when the queue cannot be read.
std::int64_t jobs_eta(Engine& engine, const RunnerReadings& readings);

// The six sources in order.
std::expected<std::vector<SourceLimit>, ApiError> limiter_status(Engine& engine);

// The speed factor of the store requests, 1.0 when no fetcher is set.
double fetch_speed(const Engine& engine);

// A copy of the settings record.
Settings current_settings(const Engine& engine);

// The status record with its keys: "progress", "left", "paused", "online", "onBattery",
// "slowed", "nextCheck", "broken".
nlohmann::json runner_status_json(const RunnerStatus& status);
nlohmann::json source_limits_json(std::span<const SourceLimit> limits);

}  // namespace quorvix::engine
