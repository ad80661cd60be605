/*
 * Exercises the threading parts of the engine: a signal that wakes waiters, a limit on jobs
 * running at once, an event channel with a bounded backlog, and groups of tasks that are stopped
 * and joined together. The tests order their threads with latches, promises and joins instead of
 * sleeps, so the results don't depend on timing. Waits that should be cut short get the distant
 * deadline from far(), so a missed wake shows as a hang. Counters shared between threads are
 * atomic, and final values are read after the threads were joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/events.h"
#include "engine/job_permits.h"
#include "engine/task_group.h"
#include "engine/wake_signal.h"
#include "testing/log_capture.h"
#include "testing/threads.h"

namespace quorvix::engine {
namespace {

using std::chrono::steady_clock;

// Far enough that a test passing through a timeout would be seen hanging.
steady_clock::time_point far() { return steady_clock::now() + std::chrono::hours(1); }

// A ticket marks the moment from which wakes count. A caller takes it before checking its
// condition, so that a raise between the check and the wait makes the wait return true at once.
TEST(WakeSignal, AWakeAfterRegistrationIsNotLost) {
  WakeSignal wake;
  auto ticket = wake.ticket();
  wake.raise();  // between registration and the wait: the wait must not start
  EXPECT_TRUE(wake.wait_until(ticket, far(), {}));

  // A wake from another thread cuts a wait short; every waiter sees it.
  std::vector<std::jthread> waiters;
  std::latch registered(3);
  std::atomic<int> woken = 0;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      auto t = wake.ticket();
      registered.count_down();
      if (wake.wait_until(t, far(), {})) ++woken;
    });
  }
  // Once all three threads hold a ticket, the raise reaches each of them, whether it is already
  // waiting or still on its way there.
  registered.wait();
  wake.raise();
  // Destroying a jthread joins it, so the count is final on the next line.
  waiters.clear();
  EXPECT_EQ(woken, 3);

  // An old ticket is not woken again by nothing; the deadline ends the wait.
  EXPECT_FALSE(wake.wait_until(wake.ticket(), steady_clock::now(), {}));
}

TEST(WakeSignal, AStopRequestEndsTheWait) {
  WakeSignal wake;
  // Starts as true, so false at the end must have come from the wait. The stop may arrive before
  // the wait begins, and it has to end it all the same.
  std::atomic<bool> woken = true;
  std::jthread waiter(
      [&](std::stop_token stop) { woken = wake.wait_until(wake.ticket(), far(), stop); });
  waiter.request_stop();
  waiter.join();
  EXPECT_FALSE(woken);
}

TEST(JobPermits, NeverMoreThanThreeAtOnce) {
  JobPermits permits(kJobsAtOnce);
  {
    // The inner scope matters: leaving it returns the permits, which the contention part below
    // needs.
    std::vector<JobPermit> held;
    for (int i = 0; i < 3; ++i) held.emplace_back(permits);
    EXPECT_FALSE(JobPermit::try_take(permits));
    // Destroying a permit gives it back, which frees the one place that `again` then takes.
    held.pop_back();
    auto again = JobPermit::try_take(permits);
    EXPECT_TRUE(again);
    EXPECT_FALSE(JobPermit::try_take(permits));
  }

  // Under contention: every thread counts itself in while it holds a permit.
  std::atomic<int> in_use = 0, most = 0;
  std::latch go(1);
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < 10; ++i) {
      workers.emplace_back([&] {
        go.wait();
        for (int round = 0; round < 200; ++round) {
          JobPermit permit(permits);
          // The thread counts itself in after taking the permit and out before the permit is
          // destroyed at the end of the round, so in_use can't exceed the permits really held.
          int now = ++in_use;
          int seen = most;
          // Raises `most` to `now` unless another thread has already stored a higher value. A
          // failed exchange reloads `seen`, so the comparison is made afresh.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::yield();
          --in_use;
        }
      });
    }
    go.count_down();
  }
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 1);
  // Every permit came back.
  std::vector<std::optional<JobPermit>> all;
  // The permits are held together in the vector, so three successes show that none was lost in the
  // 2,000 rounds above.
  for (int i = 0; i < 3; ++i) all.push_back(JobPermit::try_take(permits));
  for (auto& p : all) EXPECT_TRUE(p);
}

TEST(EventChannel, SendingWithoutAReceiverNeitherBlocksNorKeeps) {
  EventChannel channel;
  for (int i = 0; i < 2000; ++i) channel.send({{"type", "progress"}});
  auto receiver = channel.subscribe();
  EXPECT_FALSE(receiver.try_recv());
  channel.send({{"type", "library"}});
  auto got = receiver.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["type"], "library");
}

// The backlog holds 512 events, so of 600 the slow receiver loses the first 88 and reads 88 to
// 599. The fast one reads after every send and loses nothing, which shows that each receiver has
// its own position.
TEST(EventChannel, ASlowReceiverGetsTheNewest512) {
  EventChannel channel;
  auto slow = channel.subscribe();
  auto fast = channel.subscribe();
  for (int i = 0; i < 600; ++i) {
    channel.send({{"type", "keyword"}, {"queryId", i}});
    auto e = fast.try_recv();
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["queryId"], i);
  }
  std::vector<int> seen;
  while (auto e = slow.try_recv()) seen.push_back((*e)["queryId"].get<int>());
  ASSERT_EQ(seen.size(), kEventSlots);
  EXPECT_EQ(seen.front(), 600 - 512);
  EXPECT_EQ(seen.back(), 599);
  EXPECT_EQ(slow.lost(), 88u);
  EXPECT_EQ(fast.lost(), 0u);
}

TEST(EventChannel, AWaitingReceiverIsWokenBySendAndByStop) {
  EventChannel channel;
  auto receiver = channel.subscribe();
  // The event may be sent before or after the wait begins; both work, because the receiver is
  // already subscribed.
  std::jthread sender([&] { channel.send({{"type", "settings"}}); });
  auto got = receiver.recv_until(far(), {});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["type"], "settings");

  std::stop_source stop;
  // The stop is requested before the call and the channel is empty, so the wait has to end without
  // an event instead of lasting the hour.
  stop.request_stop();
  EXPECT_FALSE(receiver.recv_until(far(), stop.get_token()));
}

TEST(TaskGroup, JoinsEveryTaskAndRefusesLateOnes) {
  std::atomic<int> ended = 0;
  TaskGroup group;
  std::latch started(4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(group.spawn([&](std::stop_token stop) {
      started.count_down();
      // Nobody raises this signal, so a stop request is the one thing that ends the wait before
      // the deadline.
      WakeSignal never;
      // A blocking task that ends only when asked to.
      never.wait_until(never.ticket(), far(), stop);
      ++ended;
    }));
  }
  started.wait();
  EXPECT_EQ(group.running(), 4u);
  group.stop_and_join();
  EXPECT_EQ(ended, 4);
  EXPECT_EQ(group.running(), 0u);
  // After stop_and_join the group takes no more tasks, and the refused one must not run either:
  // the count stays at 4.
  EXPECT_FALSE(group.spawn([&](std::stop_token) { ++ended; }));
  EXPECT_EQ(ended, 4);
}

// The limits mean two workers and three waiting places, so five tasks are accepted and the sixth
// is Busy. running() counts the waiting tasks as well.
TEST(TaskGroup, ABoundedGroupRunsOnItsWorkersAndQueuesUpToItsBound) {
  TaskGroup group(TaskLimits{2, 3});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> at_once = 0, most = 0, ended = 0;
  auto task = [&](std::stop_token) {
    const int now = ++at_once;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Holds every started task until the release, so no place becomes free while the group is
    // being filled.
    released.wait();
    --at_once;
    ++ended;
  };
  const std::size_t before = quorvix::testing::threads_running();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(group.spawn(task)) << i;
  EXPECT_EQ(group.spawn(task).error(), TaskRefused::Busy);
  EXPECT_EQ(group.running(), 5u);
  // The two workers are all the threads the group may add, even with five tasks in hand.
  EXPECT_LE(quorvix::testing::threads_running(), before + 2);
  release.set_value();
  group.stop_and_join();
  EXPECT_EQ(ended, 5);
  EXPECT_LE(most, 2);
  EXPECT_EQ(group.running(), 0u);
  EXPECT_EQ(group.spawn(task).error(), TaskRefused::Stopped);
}

// Stopping doesn't throw waiting tasks away: they still run, and see the stop request from their
// first moment, so they can clean up or return early.
TEST(TaskGroup, TasksStillWaitingAtShutdownRunWithTheirStopAsked) {
  TaskGroup group(TaskLimits{1, 2});
  std::latch first_started(1);
  std::vector<bool> asked;  // only the one worker writes it
  ASSERT_TRUE(group.spawn([&](std::stop_token stop) {
    first_started.count_down();
    WakeSignal never;
    never.wait_until(never.ticket(), far(), stop);
    asked.push_back(stop.stop_requested());
  }));
  // The only worker must be busy with the first task, so that the next two fill both waiting
  // places.
  first_started.wait();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(group.spawn([&](std::stop_token stop) { asked.push_back(stop.stop_requested()); }));
  }
  group.stop_and_join();
  EXPECT_EQ(asked, (std::vector<bool>{true, true, true}));
}

// However the machine is out of threads, a spawn answers: never an exception.
TEST(TaskGroup, AThreadThatCannotStartIsARefusalOrAWaitBehindAWorker) {
  // The bounded group gets a worker before new threads are ruled out, so it can queue a further
  // task behind it. The plain group has no worker to fall back on and must answer Busy.
  TaskGroup plain, bounded(TaskLimits{4, 4});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(1);
  ASSERT_TRUE(bounded.spawn([&](std::stop_token) {
    started.count_down();
    released.wait();
  }));
  started.wait();
  std::atomic<bool> ran_behind = false;
  {
    quorvix::testing::NoNewThreads none;
    if (!quorvix::testing::NoNewThreads::in_force()) {
      // The skip returns from the test, so the blocked worker is let go first.
      release.set_value();
      GTEST_SKIP() << "this machine starts the thread all the same";
    }
    std::expected<void, TaskRefused> alone, behind;
    EXPECT_NO_THROW(alone = plain.spawn([](std::stop_token) {}));
    EXPECT_NO_THROW(behind = bounded.spawn([&](std::stop_token) { ran_behind = true; }));
    EXPECT_EQ(alone.error(), TaskRefused::Busy);
    EXPECT_TRUE(behind);
  }
  release.set_value();
  bounded.stop_and_join();
  EXPECT_TRUE(ran_behind);
  // The earlier refusal doesn't last: once threads can start again, the group takes tasks.
  EXPECT_TRUE(plain.spawn([](std::stop_token) {}));
}

// An exception leaving a thread's function would end the whole program, so the group has to catch
// whatever a task throws, even a plain int. The first case also shows a path in the message being
// cut down to its last part.
TEST(TaskGroup, ATaskThatThrowsEndsAloneWithOneLogLine) {
  struct Case {
    std::string_view name;
    std::function<void()> fail;
    std::string line;
  } cases[] = {
      {"a standard exception", [] { throw std::runtime_error("no /home/ann/x.db"); },
       "error task failed: no …/x.db"},
      {"a call never set", [] { std::function<void()>()(); },
       "error task failed: bad_function_call"},
      {"anything else", [] { throw 7; }, "error task failed: an unknown exception"},
  };
  for (const Case& c : cases) {
    quorvix::testing::LogCapture log;
    TaskGroup group;
    std::atomic<bool> other_ran = false;
    ASSERT_TRUE(group.spawn([&](std::stop_token) { c.fail(); }));
    // Joining first makes sure that the log line has been written before it is read.
    group.stop_and_join();
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    // Cuts trailing newlines off the captured line before comparing.
    EXPECT_EQ(lines[0].substr(0, lines[0].find_last_not_of('\n') + 1), c.line) << c.name;
    // The program goes on, and so do later tasks of another group.
    TaskGroup next;
    ASSERT_TRUE(next.spawn([&](std::stop_token) { other_ran = true; }));
    next.stop_and_join();
    EXPECT_TRUE(other_ran) << c.name;
  }
}

}  // namespace
}  // namespace quorvix::engine
