#pragma once

#include <cstdint>
#include <functional>

#include "db/day.h"

namespace quorvix::engine {

// Unix seconds; tests pass a clock that answers set values.
using Clock = std::function<std::int64_t()>;

inline Clock system_clock() {
  return [] { return db::now_secs(); };
}

}  // namespace quorvix::engine
