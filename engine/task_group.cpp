#include "engine/task_group.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <system_error>
#include <utility>

#include "engine/crash/crash_hook.h"

namespace quorvix::engine {

void TaskGroup::reap_locked() {
  // A finished thread still needs its join; done is set as the worker's last step.
  std::erase_if(workers_, [](Worker& w) { return w.done->load(); });
}

void TaskGroup::run_one(Task& task, std::stop_token stop) {
  // A task that fails ends alone: an exception leaving a thread would end the program.
  try {
    task(std::move(stop));
  } catch (const std::exception& e) {
    report_task_failure(e.what());
  } catch (...) {
    report_task_failure("an unknown exception");
  }
}

void TaskGroup::work(std::stop_token stop) {
  while (true) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        --busy_;
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    run_one(task, stop);
    std::lock_guard lock(mutex_);
    --running_;
  }
}

std::expected<void, TaskRefused> TaskGroup::spawn(Task task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::unexpected(TaskRefused::Stopped);
  reap_locked();
  if (running_ >= limits_.workers && running_ - limits_.workers >= limits_.waiting) {
    return std::unexpected(TaskRefused::Busy);
  }
  waiting_.push_back(std::move(task));
  if (busy_ < limits_.workers) {
    try {
      Worker& worker = workers_.emplace_back();
      worker.thread = std::jthread([this, done = worker.done](std::stop_token stop) {
        work(std::move(stop));
        done->store(true);
      });
      ++busy_;
    } catch (const std::system_error& e) {
      workers_.pop_back();
      spdlog::warn("tasks: a thread could not start: {}", e.what());
      // Only a worker that is there already can take it, and only in a group with a queue.
      if (busy_ == 0 || limits_.waiting == 0) {
        waiting_.pop_back();
        return std::unexpected(TaskRefused::Busy);
      }
    }
  }
  ++running_;
  return {};
}

void TaskGroup::stop_and_join() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.request_stop();
  workers.clear();  // each jthread joins as it goes, once the queue is empty
}

std::size_t TaskGroup::running() {
  std::lock_guard lock(mutex_);
  reap_locked();
  return running_;
}

}  // namespace quorvix::engine
