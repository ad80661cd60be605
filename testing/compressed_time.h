#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>

#include "stores/limiter.h"

namespace quorvix::testing {

// Limiter time that jumps to the end of every sleep at once, so requests never wait for
// their slots; safe across threads.
class CompressedTime {
 public:
  stores::LimiterHooks hooks() {
    return {.now =
                [this] {
                  std::lock_guard lock(mutex_);
                  return now_;
                },
            .sleep_until =
                [this](stores::MonoTime until, std::stop_token) {
                  std::lock_guard lock(mutex_);
                  if (until > now_) now_ = until;
                  return true;
                },
            .uniform = [] { return 0.5; }};
  }

  // How far the limiters' time has moved.
  stores::MonoClock::duration passed() {
    std::lock_guard lock(mutex_);
    return now_ - start_;
  }

 private:
  std::mutex mutex_;
  stores::MonoTime start_ = stores::MonoTime{} + std::chrono::hours(1000);
  stores::MonoTime now_ = start_;
};

}  // namespace quorvix::testing
