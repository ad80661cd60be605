#include "stores/limiter.h"

#include <condition_variable>
#include <random>

namespace quorvix::stores {
namespace {

using Seconds = std::chrono::duration<double>;

double thread_uniform() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

bool sleep_until(MonoTime target, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_until(lock, stop, target, [] { return false; });
  return !stop.stop_requested();
}

MonoClock::duration to_duration(double seconds) {
  return std::chrono::duration_cast<MonoClock::duration>(Seconds(seconds));
}

}  // namespace

LimiterHooks real_limiter_hooks() {
  return {.now = [] { return MonoClock::now(); },
          .sleep_until = &sleep_until,
          .uniform = &thread_uniform};
}

double clamp_speed(double speed) {
  if (!(speed >= 0.1)) return 0.1;  // also a speed that is not a number
  return speed > 2.0 ? 2.0 : speed;
}

Limiter::Limiter(double per_minute, LimiterHooks hooks)
    : per_minute_(per_minute), hooks_(std::move(hooks)), next_(hooks_.now()) {}

MonoTime Limiter::take(double speed, bool burst) {
  double interval = 60.0 / (clamp_speed(speed) * per_minute_);
  std::lock_guard lock(mutex_);
  MonoTime now = hooks_.now();
  double factor = 0.85 + 0.3 * hooks_.uniform();
  MonoTime slot = std::max(next_, now);
  next_ = slot + to_duration(interval * factor);
  if (!burst) return slot;
  // A burst caller may start up to four plain intervals early, never before now.
  MonoClock::duration ahead = to_duration(4 * interval);
  MonoTime target = slot.time_since_epoch() < ahead ? slot : slot - ahead;
  return std::max(target, now);
}

bool Limiter::wait(double speed, bool burst, std::stop_token stop) {
  MonoTime target = take(speed, burst);
  // The lock is released: a sleeping caller never holds up the next one's slot.
  if (target <= hooks_.now()) return true;
  return hooks_.sleep_until(target, std::move(stop));
}

MonoTime Limiter::next() const {
  std::lock_guard lock(mutex_);
  return next_;
}

}  // namespace quorvix::stores
