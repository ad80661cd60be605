#pragma once

#include <cstdint>

#include "engine/clock.h"

namespace quorvix::testing {

// The wall clock's Unix seconds, for tests whose rows are dated relative to today.
inline std::int64_t wall_now() { return engine::system_clock()(); }

}  // namespace quorvix::testing
