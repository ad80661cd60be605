#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace quorvix::engine {

// Wakes every worker that waits on it. A worker registers (takes a ticket) before it
// looks at the queue and waits with that ticket, so a wake raised in between is not lost.
class WakeSignal {
 public:
  using Ticket = std::uint64_t;

  Ticket ticket() const;

  // Wakes every waiter whose ticket is older than now.
  void raise();

  // Waits until a wake after `ticket`, the deadline or a stop request; true when woken.
  bool wait_until(Ticket ticket, std::chrono::steady_clock::time_point deadline,
                  std::stop_token stop);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Ticket generation_ = 0;
};

}  // namespace quorvix::engine
