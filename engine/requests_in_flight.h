#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace quorvix::engine {

// How many requests are being answered at this moment, so that work of low priority can
// wait for a quiet moment instead of competing with them.
class RequestsInFlight {
 public:
  // Counts one request for as long as it lives.
  class Scope {
   public:
    explicit Scope(RequestsInFlight& count) : count_(count) { count_.enter(); }
    ~Scope() { count_.leave(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RequestsInFlight& count_;
  };

  void enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }

  void leave() {
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = --count_ == 0;
    }
    if (idle) quiet_.notify_all();
  }

  // Waits until no request is in flight; false when asked to stop first.
  bool wait_idle(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return quiet_.wait(lock, stop, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any quiet_;
  std::size_t count_ = 0;
};

}  // namespace quorvix::engine
