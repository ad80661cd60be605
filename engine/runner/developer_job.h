#pragma once

// The developer job: a followed developer's App Store apps compared with those remembered,
// the new set remembered, and the developer rules told what came and went.

#include <stop_token>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

JobResult run_developer_job(Runner& runner, const db::Job& job, std::stop_token stop);

}  // namespace quorvix::engine
