/*
 * Keeps wakes as a generation count under a mutex, so a waiter whose ticket is already outdated
 * returns without sleeping.
 */
#include "engine/wake_signal.h"

namespace quorvix::engine {

WakeSignal::Ticket WakeSignal::ticket() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void WakeSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

bool WakeSignal::wait_until(Ticket ticket, std::chrono::steady_clock::time_point deadline,
                            std::stop_token stop) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, stop, deadline, [&] { return generation_ != ticket; });
  // Compared again, so a wake that coincides with the deadline or a stop still counts.
  return generation_ != ticket;
}

}  // namespace quorvix::engine
