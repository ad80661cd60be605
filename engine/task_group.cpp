#include "engine/task_group.h"

#include <exception>
#include <utility>

#include "engine/crash/crash_hook.h"

namespace quorvix::engine {

void TaskGroup::reap_locked() {
  // A finished thread still needs its join; done is set as the task's last step.
  std::erase_if(tasks_, [](Task& t) { return t.done->load(); });
}

bool TaskGroup::spawn(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  reap_locked();
  Task& slot = tasks_.emplace_back();
  slot.thread = std::jthread([task = std::move(task), done = slot.done](std::stop_token stop) {
    // A task that fails ends alone: an exception leaving a thread would end the program.
    try {
      task(stop);
    } catch (const std::exception& e) {
      report_task_failure(e.what());
    } catch (...) {
      report_task_failure("an unknown exception");
    }
    done->store(true);
  });
  return true;
}

void TaskGroup::stop_and_join() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  for (Task& t : tasks) t.thread.request_stop();
  tasks.clear();  // each jthread joins as it goes
}

std::size_t TaskGroup::running() {
  std::lock_guard lock(mutex_);
  reap_locked();
  return tasks_.size();
}

}  // namespace quorvix::engine
