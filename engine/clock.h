#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorvix::engine {

// Unix seconds; tests pass a clock that answers set values.
using Clock = std::function<std::int64_t()>;

// The wall clock, in whole Unix seconds: the one place the program reads it.
inline Clock system_clock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

}  // namespace quorvix::engine
