/*
 * Reads how the queue and its sources stand and turns that into records, then into JSON. The job
 * counts come from the database, and eta_of joins them with measured durations and slow-downs into
 * the time left, for jobs_eta and runner_status alike. The flags, settings and failure counts are
 * read from the Engine passed in. The readings are a plugged-in function that may be empty; the
 * time left then rests on the sources' request rates and slow-downs. The two JSON functions work
 * on finished records and touch no engine state.
 */
#include "engine/runner/status.h"
#include "core/try.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/source.h"
#include "engine/runner/outcome.h"
#include "engine/upkeep/schedule.h"

namespace quorvix::engine {
namespace {

// A source with no line among the counts reads as 0 jobs, not as an error.
std::int64_t jobs_of(std::span<const db::SourceJobs> lines, core::Source source) {
  auto it = std::ranges::find(lines, source, &db::SourceJobs::source);
  return it == lines.end() ? 0 : it->jobs;
}

nlohmann::json optional_json(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// The returned function holds the runner by reference, so the readings must not outlive it. The
// durations are copied out inside the with call, which leaves the caller a vector of its own to
// average.
RunnerReadings runner_readings(Runner& runner) {
  return {.durations = [&runner](core::Source source) {
    return runner.durations.with([&](const Durations& all) {
      auto it = all.find(source);
      return it == all.end() ? std::vector<double>{}
                             : std::vector<double>(it->second.begin(), it->second.end());
    });
  }};
}

namespace {

std::int64_t eta_of(Engine& engine, const RunnerReadings& readings,
                    std::span<const db::SourceJobs> per_source) {
  const std::int64_t now = engine.clock();
  double longest = 0;
  for (const core::SourceInfo& info : core::kSources) {
    const std::int64_t q = jobs_of(per_source, info.source);
    if (q <= 0) continue;  // a slow-down alone adds nothing
    const double base = 60.0 / info.per_minute;
    double per = base;
    if (readings.durations) {
      const std::vector<double> measured = readings.durations(info.source);
      // The threshold also keeps an empty list away from the division below.
      if (measured.size() >= kMeasuredAfter) {
        per = std::accumulate(measured.begin(), measured.end(), 0.0) /
              static_cast<double>(measured.size());
      }
    }
    // Without a slow-down the end reads as now, which adds 0 seconds; the max does the same for an
    // end already past.
    const std::int64_t until = slowed_until(engine, info.source, now).value_or(now);
    const double slow = static_cast<double>(std::max<std::int64_t>(until - now, 0));
    // At 20 requests a minute the base is 3 s a job. Ten jobs with a measured mean of 5 s take 50
    // s; with a mean of 1 s the floor of 2.7 s applies and they take 27 s, or 57 s with 30 s of
    // slow-down left.
    longest = std::max(longest, static_cast<double>(q) * std::max(per, 0.9 * base) + slow);
  }
  if (std::isnan(longest)) return 0;
  // Rounding up keeps 0.2 s of work from reading as an empty queue: it gives 1. An infinite
  // estimate, as a rate of 0 would give, has to be caught before the cast, which is undefined for
  // values that do not fit.
  const double up = std::ceil(longest);
  // 2^63 is exact as a double; anything from there on does not fit.
  if (up >= 9'223'372'036'854'775'808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(up);
}

}  // namespace

// A failed read gives the same 0 as an empty queue, so a caller that must tell them apart needs
// runner_status, which returns the error.
std::int64_t jobs_eta(Engine& engine, const RunnerReadings& readings) {
  auto per_source = db::jobs_per_source(*engine.db);
  return per_source ? eta_of(engine, readings, *per_source) : 0;
}

std::expected<RunnerStatus, ApiError> runner_status(Engine& engine,
                                                    const RunnerReadings& readings) {
  // The queue's counts are kept between calls; the rest comes from memory each time.
  QUORVIX_TRY_LET(counts, from_db(db::queue_counts(*engine.db)));
  RunnerStatus status;
  // Only the progress member is moved from; per_source must stay whole for the next line.
  status.progress = std::move(counts.progress);
  status.left = eta_of(engine, readings, counts.per_source);
  status.paused = engine.paused;
  status.online = engine.online;
  status.on_battery = engine.on_battery;
  const std::int64_t now = engine.clock();
  for (const core::SourceInfo& info : core::kSources) {
    if (auto until = slowed_until(engine, info.source, now)) {
      status.slowed.push_back({std::string(info.id), std::string(info.label), *until});
    }
  }
  // Only the check's clock time, read in place: a copy of every setting costs more than the
  // rest of the status.
  const std::int64_t check_at = engine.settings.with(
      [](const Settings& settings) { return check_clock_time(settings.check_at); });
  status.next_check = next_due(now, check_at);
  // Inside the lambda counts means the failure map, not the queue's counts above. A source is
  // listed from a count of 3 on; at 2 it is still left out.
  engine.failure_counts.with([&](const std::map<core::Source, std::uint64_t>& counts) {
    for (const auto& [source, count] : counts) {
      if (count >= 3) status.broken.emplace_back(core::source_label(source));
    }
  });
  return status;
}

// A database error reads as not kept, so a caller holding a reader never takes a failure for a
// yes.
bool runner_status_kept(Engine& engine) {
  return db::queue_counts_kept(*engine.db).value_or(false);
}

std::expected<std::vector<SourceLimit>, ApiError> limiter_status(Engine& engine) {
  QUORVIX_TRY_LET(per_source, from_db(db::jobs_per_source(*engine.db)));
  const double speed = fetch_speed(engine);
  const std::int64_t now = engine.clock();
  std::vector<SourceLimit> limits;
  for (const core::SourceInfo& info : core::kSources) {
    // Sources with nothing waiting get a line too. The rate shown is scaled and rounded: 20 a
    // minute at a speed of 0.5 shows as 10.
    limits.push_back({std::string(info.id), std::string(info.label),
                      jobs_of(per_source, info.source), std::round(info.per_minute * speed),
                      slowed_until(engine, info.source, now)});
  }
  return limits;
}

Settings current_settings(const Engine& engine) { return engine.settings.copy(); }

double fetch_speed(const Engine& engine) { return engine.fetcher ? engine.fetcher->speed() : 1.0; }

nlohmann::json runner_status_json(const RunnerStatus& status) {
  // Member by member rather than from nested initializer lists, which copy every value once
  // more: the status is asked again and again.
  const std::optional<db::Run>& run = status.progress.run;
  nlohmann::json progress = nlohmann::json::object();
  progress["running"] = status.progress.running;
  // With no run yet the counts are 0 and both times null, so the keys are there in either case.
  progress["total"] = run ? run->total : 0;
  progress["done"] = run ? run->done : 0;
  progress["failed"] = run ? run->failed : 0;
  progress["shared"] = run ? run->shared : 0;
  progress["waitingPages"] = status.progress.other_jobs;
  progress["started"] = run ? nlohmann::json(run->started) : nlohmann::json(nullptr);
  progress["finished"] = optional_json(run ? run->finished : std::nullopt);
  // Starting from an array makes a status without slow-downs carry [] and not null.
  nlohmann::json slowed = nlohmann::json::array();
  for (const SlowedSource& s : status.slowed) {
    nlohmann::json one = nlohmann::json::object();
    one["label"] = s.label;
    one["source"] = s.source;
    one["until"] = s.until;
    slowed.push_back(std::move(one));
  }
  nlohmann::json out = nlohmann::json::object();
  out["progress"] = std::move(progress);
  out["left"] = status.left;
  out["paused"] = status.paused;
  out["online"] = status.online;
  out["onBattery"] = status.on_battery;
  out["slowed"] = std::move(slowed);
  out["nextCheck"] = status.next_check;
  out["broken"] = status.broken;
  return out;
}

nlohmann::json source_limits_json(std::span<const SourceLimit> limits) {
  nlohmann::json out = nlohmann::json::array();
  for (const SourceLimit& l : limits) {
    out.push_back({{"source", l.source},
                   {"label", l.label},
                   {"waiting", l.waiting},
                   {"perMinute", std::isfinite(l.per_minute) ? nlohmann::json(l.per_minute)
                                                             : nlohmann::json(nullptr)},
                   {"until", optional_json(l.until)}});
  }
  return out;
}

}  // namespace quorvix::engine
