#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quorvix::engine {

// A single-permit notification: a notify given while nobody waits ends the next wait at once.
class ServerWake {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    changed_.notify_all();
  }

  // Waits until a notify, the deadline or a stop request; true when notified (the permit is
  // taken).
  bool wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, stop, deadline, [&] { return pending_; });
    bool woken = pending_;
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool pending_ = false;
};

}  // namespace quorvix::engine
