#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quorvix::engine {

// How many tasks a group runs at once, and how many more may wait for one of them to end.
struct TaskLimits {
  std::size_t workers;
  std::size_t waiting;
};

// Why a task was not taken: the group has stopped, or no worker can be had (all are busy and
// the queue is full, or no thread could start).
enum class TaskRefused { Stopped, Busy };

// Short and blocking tasks started off the caller's thread (a daily maintenance, a
// request that waits on outside work); every one of them is joined at shutdown.
class TaskGroup {
 public:
  // A thread for every task.
  TaskGroup() = default;
  // At most `workers` threads; a task that finds them all busy waits in a queue of its own
  // bound. Workers are started as tasks come and end when none is left.
  explicit TaskGroup(TaskLimits limits) : limits_(limits) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { stop_and_join(); }

  // Takes the task; it never throws, also when no thread can start. A task that throws ends
  // there, and the crash hook records it (one line in the log without the hook).
  std::expected<void, TaskRefused> spawn(std::function<void(std::stop_token)> task);

  // Asks every task to stop and waits for all of them, those still waiting included (they run
  // with their stop already asked); later spawns are refused.
  void stop_and_join();

  // Tasks taken and not yet ended.
  std::size_t running();

 private:
  using Task = std::function<void(std::stop_token)>;
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  void reap_locked();
  // Runs the waiting tasks until none is left.
  void work(std::stop_token stop);
  static void run_one(Task& task, std::stop_token stop);

  TaskLimits limits_{std::numeric_limits<std::size_t>::max(), 0};
  std::mutex mutex_;
  std::list<Worker> workers_;
  std::size_t busy_ = 0;  // workers that have not yet found the queue empty
  std::deque<Task> waiting_;
  std::size_t running_ = 0;
  bool stopped_ = false;
};

}  // namespace quorvix::engine
