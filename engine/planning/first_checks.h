#pragma once

// The first checks of keywords whose adding committed but whose searches were never queued
// (the program was killed in between, or the queueing failed).

#include <cstddef>
#include <expected>

#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

// Queues, as right after adding, the searches of every keyword tracked by an unpaused
// product that was never checked and has no search waiting; answers how many.
std::expected<std::size_t, ApiError> queue_first_checks(Engine& engine);

}  // namespace quorvix::engine
