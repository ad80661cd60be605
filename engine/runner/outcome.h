#pragma once

// What becomes of a job after run_job: done, tried again later, put back without counting
// the try, or given up; and the slow-downs the stores ask for, kept per source.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/source.h"
#include "db/db.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

enum class Outcome { GoOn, Offline };

inline constexpr std::int64_t kOfflineRetry = 20;
inline constexpr std::array<std::int64_t, 4> kRetryDelays = {30, 120, 600, 3600};
inline constexpr std::int64_t kGiveUpAttempt = 5;
inline constexpr std::array<std::int64_t, 3> kSlowdownLengths = {900, 3600, 14400};

// Applies the rules to run_job's result; Offline asks the worker to wait 20 s.
Outcome apply_outcome(Runner& runner, const db::Job& job, core::Source source,
                      const JobResult& result);

// Puts a taken job back, due at next_at; an uncounted try gives its attempt back.
void requeue_job(db::Db& db, std::int64_t job_id, std::int64_t next_at, bool counted);

// The row "slowed": {"<source id>":[until,count],...} in map order.
std::string slowed_text(const std::map<std::string, Slowdown>& slowdowns);
db::DbResult<void> save_slowed(db::Db& db, const std::map<std::string, Slowdown>& slowdowns);

// Until when the source is slowed down; none when it is not slowed at `now`.
std::optional<std::int64_t> slowed_until(Engine& engine, core::Source source, std::int64_t now);

// The sentence a given-up search leaves for the keyword tables.
std::string_view failure_reason(const EngineError& error);

}  // namespace quorvix::engine
