#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvix::engine {

// Short and blocking tasks started off the caller's thread (a daily maintenance, a
// request that waits on outside work); every one of them is joined at shutdown.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { stop_and_join(); }

  // Starts the task on a thread of its own; false once the group has stopped. A task that
  // throws ends there, and the crash hook records it (one line in the log without the hook).
  bool spawn(std::function<void(std::stop_token)> task);

  // Asks every task to stop and waits for all of them; later spawns are refused.
  void stop_and_join();

  // Tasks started and not yet joined.
  std::size_t running();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  void reap_locked();

  std::mutex mutex_;
  std::list<Task> tasks_;
  bool stopped_ = false;
};

}  // namespace quorvix::engine
