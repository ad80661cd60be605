#pragma once

// Filling what the most-asked answers keep in the process right after the engine opens, so
// that the first screen after a start is served from kept state.

#include <cstddef>
#include <stop_token>

#include "engine/engine.h"

namespace quorvix::engine {

// What one warming did.
struct Warmed {
  std::size_t tables = 0;  // keyword tables read
  bool plans = false;      // what plans keep was made
  bool stopped = false;    // asked to stop before the end
};

// Reads the library, then the keyword table of every product in each of its countries on
// each of its devices, then what plans keep. Before each read it waits until no request is
// in flight, and it returns as soon as `stop` is set. A failed read is logged and the next
// one goes on.
Warmed warm_kept_views(Engine& engine, std::stop_token stop);

// Runs warm_kept_views in the engine's short tasks, on a thread of low priority.
void spawn_warming(Engine& engine);

}  // namespace quorvix::engine
