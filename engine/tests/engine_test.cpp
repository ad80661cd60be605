/*
 * Checks the life of an engine's threads and the pause switch. The tests open an engine through
 * the fixture, hand start_engine small tasks in place of the real ones, and use latches to know
 * that these run before anything is counted. Thread counts before and after show that stop_engine,
 * or dropping the engine, joins what was started. The pause test looks at the database, the wake
 * ticket and the event stream together, since one call must move all three or none.
 */
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/tests/engine_fixture.h"
#include "testing/db_files.h"
#include "testing/threads.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;
using quorvix::testing::make_db_file;
using quorvix::testing::threads_running;

// A deadline no test reaches, so a wait that ends was ended by a wake or a stop.
std::chrono::steady_clock::time_point far() {
  return std::chrono::steady_clock::now() + std::chrono::hours(1);
}

// Waits for wakes until asked to stop, as the real long-lived tasks do.
void wait_for_stop(Engine& engine, std::stop_token stop) {
  // A wake alone does not end the task: both stop signs are looked at again after each one. The
  // token goes into the wait as well, so that a stop request need not sit out the hour.
  while (!stop.stop_requested() && !engine.stopping) {
    engine.wake.wait_until(engine.wake.ticket(), far(), stop);
  }
}

using EngineTest = testing::EngineFixture;

TEST_F(EngineTest, OpensOverBadRowsThenStartsAndStopsEveryTask) {
  fs::create_directories(dir_);
  // Each bad row has its own expected result below: broken settings give the defaults, a slow-down
  // that is no pair of numbers gives an empty table, and run 1, unfinished with a queued job,
  // leaves alerts pending.
  ASSERT_EQ(make_db_file(dir_ / "quorvix.db", 6, R"sql(
    INSERT INTO settings VALUES ('settings','{not json'), ('slowed','{"apple_search":"soon"}');
    INSERT INTO runs (id,started) VALUES (1,100);
    INSERT INTO jobs (kind,key,source,payload,priority,state,attempts,created_at,run_id)
      VALUES ('search','search:1','apple_search','{}',0,'queued',0,1,1);
  )sql"),
            "");
  // 31 bytes of seed: not a key.
  ASSERT_TRUE(secrets_->write("device", std::string(42, 'A')));
  auto engine = open();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->settings.copy(), normalise_settings(default_settings()));
  EXPECT_TRUE(engine->slowdowns.copy().empty());
  EXPECT_TRUE(engine->alerts_pending);
  EXPECT_TRUE(engine->failure_counts.copy().empty());
  EXPECT_FALSE(engine->mcp_address.copy());

  // Counted after the open, so threads the engine already has are part of the base and the
  // difference is what start_engine adds.
  const std::size_t before = threads_running();
  // Scheduler and server take two of the eight places and the workers the other six. A change in
  // the number of sources must change this 8 and the two counts below.
  std::latch started(8);
  std::atomic<bool> route_built = false, route_first = true;
  std::atomic<int> ended = 0;
  std::mutex mutex;
  std::set<core::Source> sources;
  auto long_lived = [&](Engine& e, std::stop_token stop) {
    // Starts out true and can only be turned false: one task that runs before the proxy route is
    // built is enough to fail the check.
    if (!route_built) route_first = false;
    started.count_down();
    wait_for_stop(e, stop);
    ++ended;
  };
  start_engine(*engine, EngineTasks{
                            .apply_play_proxy = [&](Engine&) { route_built = true; },
                            .runner_worker =
                                [&](Engine& e, core::Source source, std::stop_token stop) {
                                  {
                                    // The workers enter from several threads at once, and std::set
                                    // has no locking of its own.
                                    std::lock_guard lock(mutex);
                                    sources.insert(source);
                                  }
                                  long_lived(e, std::move(stop));
                                },
                            .scheduler_loop = long_lived,
                            .server_task = long_lived,
                        });
  started.wait();
  EXPECT_TRUE(route_first);
  EXPECT_EQ(sources.size(), core::kSources.size());
  EXPECT_EQ(threads_running(), before + 8);

  // A short task in flight at shutdown is joined too.
  ASSERT_TRUE(engine->tasks.spawn([&](std::stop_token stop) { wait_for_stop(*engine, stop); }));
  stop_engine(*engine);
  EXPECT_EQ(ended, 8);
  EXPECT_TRUE(engine->stopping);
  EXPECT_EQ(threads_running(), before);
  // Once stopped, the engine takes no new task; one started now would have nobody left to join it.
  EXPECT_FALSE(engine->tasks.spawn([](std::stop_token) {}));
  stop_engine(*engine);  // a second stop does nothing more
}

TEST_F(EngineTest, DroppingTheEngineStopsItsTasks) {
  const std::size_t before = threads_running();  // also the file's own thread goes with it
  auto engine = open();
  ASSERT_TRUE(engine);
  std::latch started(1);
  // Empty functions stand for tasks that are not wanted, so the latch waits for the scheduler
  // alone.
  start_engine(*engine, EngineTasks{.apply_play_proxy = {},
                                    .runner_worker = {},
                                    .scheduler_loop =
                                        [&](Engine& e, std::stop_token stop) {
                                          started.count_down();
                                          wait_for_stop(e, stop);
                                        },
                                    .server_task = {}});
  started.wait();
  engine.reset();
  EXPECT_EQ(threads_running(), before);
}

// What must come before the first job (the look for lost first checks) holds up no caller of
// the start: it runs once, on the workers' side, and every worker waits for its end.
TEST_F(EngineTest, TheStepBeforeTheFirstJobHoldsUpTheWorkersAndNotTheStart) {
  auto engine = open();
  ASSERT_TRUE(engine);
  const std::thread::id starter = std::this_thread::get_id();
  // Keeps the step blocked until start_engine has returned. A start that waited for the step on
  // another thread would hang here.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> start_returned = false, on_starter = false, returned_first = false;
  std::atomic<bool> step_done = false, worker_before_step = false;
  std::atomic<int> steps = 0;
  std::latch workers(static_cast<std::ptrdiff_t>(core::kSources.size()));
  start_engine(*engine, EngineTasks{.runner_worker =
                                        [&](Engine& e, core::Source, std::stop_token stop) {
                                          if (!step_done) worker_before_step = true;
                                          workers.count_down();
                                          wait_for_stop(e, stop);
                                        },
                                    .before_first_job =
                                        [&](Engine&) {
                                          ++steps;
                                          on_starter = std::this_thread::get_id() == starter;
                                          // On the starting thread this wait could never end,
                                          // because the release comes after start_engine returns.
                                          // Skipping it lets the test fail on its checks instead
                                          // of hanging.
                                          if (!on_starter) released.wait();
                                          returned_first = start_returned.load();
                                          step_done = true;
                                        }});
  start_returned = true;
  release.set_value();
  // Every worker has passed its check of step_done by now, so the flags below no longer change.
  workers.wait();
  EXPECT_FALSE(on_starter);
  EXPECT_TRUE(returned_first);
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(worker_before_step);
  stop_engine(*engine);
}

TEST_F(EngineTest, SetPausedWritesWakesAndTellsEachTime) {
  auto engine = open();
  ASSERT_TRUE(engine);
  auto exec = [&](std::string sql) {
    // ASSERT_TRUE leaves just this lambda when it fails; the test itself goes on with the failure
    // recorded.
    auto done = engine->db->write([&](db::Writer& w) { return w->execute(sql); });
    ASSERT_TRUE(done) << db::debug_text(done.error());
  };
  exec("CREATE TABLE paused_writes (value TEXT)");
  // The first write of the key may insert the row and a later one update it, so the log needs a
  // trigger for both.
  exec(R"(CREATE TRIGGER log_paused AFTER INSERT ON settings WHEN NEW.key='paused'
          BEGIN INSERT INTO paused_writes VALUES (NEW.value); END)");
  exec(R"(CREATE TRIGGER log_paused_again AFTER UPDATE ON settings WHEN NEW.key='paused'
          BEGIN INSERT INTO paused_writes VALUES (NEW.value); END)");
  auto writes = [&] {
    return engine->db
        ->read([](db::Connection& c) {
          // group_concat over no rows is NULL, which becomes an empty text here; "?" stands for a
          // read that failed, so the two cannot be mixed up.
          return c.query_one<std::string>(
              "SELECT ifnull(group_concat(value,' '),'') FROM paused_writes");
        })
        .value_or("?");
  };
  // Receiver and ticket are taken before the first call, or its event and wake would be missed.
  auto receiver = engine->events.subscribe();
  auto ticket = engine->wake.ticket();

  // The second call sets the value that is already there and must still write, wake and tell: two
  // rows, two tickets, two events.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(set_paused(*engine, true));
  EXPECT_TRUE(engine->paused);
  EXPECT_EQ(writes(), "true true");
  EXPECT_EQ(engine->wake.ticket(), ticket + 2);
  for (int i = 0; i < 2; ++i) {
    auto event = receiver.try_recv();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->dump(), R"({"type":"progress"})");
  }
  EXPECT_FALSE(receiver.try_recv());

  // A write that fails changes nothing: no flag, no wake, no event.
  exec(R"(CREATE TRIGGER refuse_paused BEFORE UPDATE ON settings WHEN NEW.key='paused'
          BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  auto failed = set_paused(*engine, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "INTERNAL");
  EXPECT_TRUE(engine->paused);
  EXPECT_EQ(writes(), "true true");
  EXPECT_EQ(engine->wake.ticket(), ticket + 2);
  EXPECT_FALSE(receiver.try_recv());
}

}  // namespace
}  // namespace quorvix::engine
