#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stop_token>

namespace quorvix::stores {

// App Store lookups have a limiter of their own, whatever their source.
inline constexpr double kLookupPerMinute = 8;

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// The limiter's view of time and chance, replaceable in tests.
struct LimiterHooks {
  std::function<MonoTime()> now;
  // Sleeps until the time point; answers false when `stop` ended the sleep first.
  std::function<bool(MonoTime, std::stop_token)> sleep_until;
  std::function<double()> uniform;  // a draw from [0, 1)
};

// The monotonic clock, a sleep that a stop request ends, and a per-thread
// generator seeded by the operating system.
LimiterHooks real_limiter_hooks();

// The speed factor as the limiters use it: within [0.1, 2.0].
double clamp_speed(double speed);

// Spaces the requests of one source: each caller takes the next slot, one
// jittered interval after the previous slot, and then sleeps until it.
class Limiter {
 public:
  explicit Limiter(double per_minute, LimiterHooks hooks = real_limiter_hooks());
  Limiter(const Limiter&) = delete;
  Limiter& operator=(const Limiter&) = delete;

  // Takes a slot and sleeps until the caller may send. Answers false when
  // `stop` cut the sleep short; the slot stays used.
  bool wait(double speed, bool burst, std::stop_token stop = {});

  // Takes a slot without sleeping: the time at which the caller may send.
  // Burst callers may start up to four intervals ahead of their slot.
  MonoTime take(double speed, bool burst);

  MonoTime next() const;  // the earliest start of the next request
  double per_minute() const { return per_minute_; }

 private:
  const double per_minute_;
  const LimiterHooks hooks_;
  mutable std::mutex mutex_;
  MonoTime next_;
};

}  // namespace quorvix::stores
