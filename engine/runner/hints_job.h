#pragma once

// The hints job: the App Store's suggestions for one typed text, always fetched anew and
// stored for the keyword research.

#include <stop_token>
#include <string_view>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

inline constexpr std::string_view kHintsKind = "hints";

JobResult run_hints_job(Runner& runner, const db::Job& job, std::stop_token stop);

}  // namespace quorvix::engine
