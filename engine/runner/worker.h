#pragma once

// The source workers: one thread per source takes its due jobs one at a time, carries
// them out under one of the engine's job permits and applies their outcomes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/source.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

inline constexpr std::chrono::seconds kIdleWait{30};
inline constexpr std::chrono::seconds kDbErrorWait{10};
inline constexpr std::chrono::seconds kOfflineWait{20};
inline constexpr std::chrono::seconds kSlowedMinWait{1};

// One pass of the worker loop. Answers the wait that ends it, or none when it ran a job
// and the next pass begins at once.
std::optional<std::chrono::seconds> worker_pass(Runner& runner, core::Source source,
                                                std::stop_token stop);

// Passes until the engine stops.
void runner_worker(Runner& runner, core::Source source, std::stop_token stop);

// The worker task that start_engine runs for each source.
std::function<void(Engine&, core::Source, std::stop_token)> worker_task(
    std::shared_ptr<Runner> runner);

inline constexpr std::string_view kLookupKind = "lookup";

// After a lookup job: the free and grossing charts of each product's App Store category in
// the job's country, when that grossing chart was never checked. Errors skip quietly.
void lookup_follow_up(Runner& runner, const db::Job& job);

// After a job that did not end offline: once for every run, when it is the newest and has
// closed, hands the run's alerts over and sends "finished"; or notes that a run is open.
void run_end_check(Runner& runner);

}  // namespace quorvix::engine
