/*
 * Works out the runner's state from the job counts in the database and from the engine's flags,
 * slow-downs and clock. slowed_until is the shared test for a slow-down: jobs_eta adds the time
 * left to its estimate, while runner_status and limiter_status report when it ends. runner_status
 * takes its remaining time from jobs_eta and its next check from next_check_at.
 */
#include "engine/api/runner_status.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <date/tz.h>

#include "core/source.h"
#include "db/day.h"

namespace quorvix::engine::api {
namespace {

// Seconds after midnight of a "%H:%M" clock time.
std::optional<std::int64_t> clock_seconds(std::string_view text) {
  // Both digits of the hour are required: "09:30" gives 9 * 3600 + 30 * 60 = 34200, while "9:30"
  // and "24:00" give none.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (!digit(0) || !digit(1) || !digit(3) || !digit(4)) return std::nullopt;
  int h = (text[0] - '0') * 10 + (text[1] - '0');
  int m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 3600 + m * 60;
}

// The end of the source's slow-down when it is still in force at `now`.
std::optional<std::int64_t> slowed_until(Engine& engine, core::Source source, std::int64_t now) {
  return engine.slowdowns.with([&](const std::map<std::string, Slowdown>& all) {
    auto it = all.find(std::string(core::source_id(source)));
    // A slow-down that ends exactly at now is over. The result is a copy, so nothing refers to the
    // map once with() returns.
    if (it == all.end() || it->second.until <= now) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(it->second.until);
  });
}

}  // namespace

std::int64_t next_check_at(std::string_view check_at, std::int64_t now) {
  using namespace std::chrono;
  const std::int64_t at = clock_seconds(check_at).value_or(21'600);
  const date::time_zone& zone = db::local_zone();
  const date::sys_seconds instant{seconds{now}};
  const auto local_now = zone.to_local(instant);
  const auto today = date::floor<date::days>(local_now);
  for (int ahead = 0; ahead < 3; ++ahead) {
    // Days are added to the local date, not to the instant, so the clock time holds across days of
    // 23 or 25 hours.
    const date::local_seconds wanted = today + date::days{ahead} + seconds{at};
    // Without a choice, to_sys throws for a local time that occurs twice or not at all. When it
    // occurs twice, the first pass counts.
    const auto sys = zone.to_sys(wanted, date::choose::earliest);
    // Strictly later, so a check running at 09:30 sharp gets tomorrow's 09:30, not its own time.
    if (sys > instant) return sys.time_since_epoch().count();
  }
  return now + 86'400;
}

double fetch_speed(const Engine& engine) { return engine.fetcher ? engine.fetcher->speed() : 1.0; }

// The estimate is that of the slowest source, not a sum. With 30 jobs at 20 a minute and 45
// seconds of slow-down left, a source needs 30 * 3 + 45 = 135 seconds; another that needs 60
// changes nothing.
std::int64_t jobs_eta(Engine& engine) {
  auto per_source = db::jobs_per_source(*engine.db);
  if (!per_source) return 0;
  const std::int64_t now = engine.clock();
  double longest = 0;
  for (const db::SourceJobs& line : *per_source) {
    // A slowed source with no jobs must not lengthen the estimate.
    if (line.jobs <= 0) continue;
    // Without measured durations a job counts at the source's default request interval.
    const double base = 60.0 / core::source_info(line.source).per_minute;
    const double slow = static_cast<double>(
        std::max<std::int64_t>(slowed_until(engine, line.source, now).value_or(now) - now, 0));
    longest = std::max(longest, static_cast<double>(line.jobs) * base + slow);
  }
  if (std::isnan(longest)) return 0;
  const double up = std::ceil(longest);
  // The limit rounds up to 2^63 as a double, which no longer fits, hence >= and not >. Casting
  // such a value, or infinity, would be undefined.
  if (up >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(up);
}

ApiResult<RunnerStatus> runner_status(Engine& engine) {
  auto progress = db::run_progress(*engine.db);
  if (!progress) return std::unexpected(user_error_text(std::move(progress.error())));
  RunnerStatus status;
  status.progress = std::move(*progress);
  // Unlike the progress query, a failed job count does not fail the status; it shows as 0 seconds
  // left.
  status.left = jobs_eta(engine);
  status.paused = engine.paused.load();
  status.online = engine.online.load();
  status.on_battery = engine.on_battery.load();
  const std::int64_t now = engine.clock();
  for (const core::SourceInfo& info : core::kSources) {
    if (auto until = slowed_until(engine, info.source, now)) {
      status.slowed.push_back({std::string(info.id), std::string(info.label), *until});
    }
  }
  status.next_check = next_check_at(engine.settings.copy().check_at, now);
  // No consecutive-failure counts are kept on the engine yet, so no source counts as broken.
  return status;
}

ApiResult<std::vector<SourceLimit>> limiter_status(Engine& engine) {
  auto per_source = db::jobs_per_source(*engine.db);
  if (!per_source) return std::unexpected(user_error_text(std::move(per_source.error())));
  const double speed = fetch_speed(engine);
  const std::int64_t now = engine.clock();
  std::vector<SourceLimit> out;
  for (const core::SourceInfo& info : core::kSources) {
    // A source without a line in the queue is still listed, with 0 waiting.
    std::int64_t waiting = 0;
    for (const db::SourceJobs& line : *per_source) {
      if (line.source == info.source) waiting = line.jobs;
    }
    // The rate is scaled by the speed factor and rounded: 20 a minute at 1.5 gives 30.
    out.push_back({std::string(info.id), std::string(info.label), waiting,
                   std::round(info.per_minute * speed), slowed_until(engine, info.source, now)});
  }
  return out;
}

}  // namespace quorvix::engine::api
