#pragma once

// How the runner stands, read from what the engine keeps: the newest run, the queue, the
// flags, the slow-downs and the next planned check. Read-only; safe from any request.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/api/answers.h"
#include "engine/api/args.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

ApiResult<RunnerStatus> runner_status(Engine& engine);

// Seconds until the queue is empty; 0 when it cannot be read.
std::int64_t jobs_eta(Engine& engine);

// One line per source, in source order.
ApiResult<std::vector<SourceLimit>> limiter_status(Engine& engine);

// The speed factor of the store requests, 1.0 when none is set.
double fetch_speed(const Engine& engine);

// The next local time at the clock time "%H:%M" strictly after `now` (06:00 when it does
// not read); a time that a daylight-saving change skips falls on the change.
std::int64_t next_check_at(std::string_view check_at, std::int64_t now);

}  // namespace quorvix::engine::api
