/*
 * Checks how workers choose, hold back, time and finish jobs, and how the end of a run is
 * announced. Most tests make single worker passes on the test's own thread with the clock set by
 * hand: no value back means a job was taken, and a duration is how long the worker should wait.
 * Two tests start real worker threads and hold the fake store's answers at a gate, so that several
 * jobs are known to be at work at one moment.
 */
#include "engine/runner/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "db/library/pages.h"
#include "engine/runner/tests/runner_fixture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using namespace std::chrono_literals;
using core::Source;
using testing::RunnerFixture;

class WorkerTest : public RunnerFixture {
 protected:
  // A job of a kind this runner leaves to others: taken, logged and finished as done.
  static db::NewJob other_job(std::string key, Source source = Source::ApplePage,
                              std::int64_t priority = 1) {
    db::NewJob job = new_job("page", std::move(key), source);
    job.priority = priority;
    return job;
  }
  std::string keys() {
    // With no rows group_concat gives NULL, which reads back here as an empty string.
    return text("SELECT group_concat(key, ' ') FROM (SELECT key FROM jobs ORDER BY id)");
  }
  std::optional<std::chrono::seconds> pass(Source source = Source::ApplePage) {
    return worker_pass(*runner_, source, {});
  }
};

TEST_F(WorkerTest, TakesTheOldestEffectivePriorityFirstAndNothingNotYetDue) {
  const std::int64_t now = now_.load();
  // The clock is set back while queueing: the first job has waited six hours with priority 3, the
  // second one minute with priority 1, and the long wait puts the first ahead.
  now_ = now - 6 * 3600;
  queue({other_job("page:old", Source::ApplePage, 3)}, false);
  now_ = now - 60;
  queue({other_job("page:new", Source::ApplePage, 1)}, false);
  now_ = now;
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(keys(), "page:new");

  // One second too early the job is left as it was, with no attempt used; at exactly next_at it is
  // taken.
  exec(fmt::format("UPDATE jobs SET next_at={}", now + 1));
  EXPECT_EQ(pass(), 30s);
  EXPECT_EQ(text("SELECT state||attempts FROM jobs"), "queued0");
  now_ = now + 1;
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(keys(), "");
  EXPECT_EQ(pass(), 30s);
}

TEST_F(WorkerTest, PauseAndBatteryHoldTheWorkersBack) {
  struct Case {
    // Battery power holds work back unless the setting allows it; a pause holds it back even then,
    // as the last row shows.
    bool paused, on_battery, work_on_battery, takes;
  } cases[] = {
      {false, false, false, true}, {true, false, false, false}, {false, true, false, false},
      {false, true, true, true},   {true, true, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    queue({other_job(fmt::format("page:{}", ++n))}, false);
    engine_->paused = c.paused;
    engine_->on_battery = c.on_battery;
    auto settings = engine_->settings.copy();
    settings.on_battery = c.work_on_battery;
    engine_->settings.set(settings);
    EXPECT_EQ(pass(), c.takes ? std::nullopt : std::optional(30s)) << n;
    EXPECT_EQ(text("SELECT count(*) FROM jobs"), c.takes ? "0" : "1") << n;
    // A job held back would otherwise be taken or counted in the next case.
    exec("DELETE FROM jobs");
  }
}

TEST_F(WorkerTest, PlaySearchesThroughAProxyWaitForTheKeyringThatKeepsItsPassword) {
  // The first engine is stopped before the same data folder is opened again. The new engine needs
  // a new runner, while the receiver still belongs to the old one, so events() is of no use in
  // this test.
  stop_engine(*engine_);
  auto secrets = std::make_shared<MemorySecretStore>();
  secrets->set_prompt(MemorySecretStore::Prompt::Up);
  auto opened =
      open_engine(tmp_ / "data", EngineParts{secrets, [this] { return now_.load(); }, *fetcher_});
  ASSERT_TRUE(opened);
  engine_ = *opened;
  runner_ = make_runner(stores::make_store_adapters(*fetcher_).queued);
  struct Case {
    // Only a Play search with a proxy set must wait; without the proxy, or for App Store search,
    // the open prompt does not matter.
    Source source;
    bool proxy, takes;
  } cases[] = {
      {Source::PlaySearch, true, false},
      {Source::PlaySearch, false, true},
      {Source::AppleSearch, true, true},
  };
  const auto proxy = [&](bool on) {
    auto settings = engine_->settings.copy();
    settings.play_proxy = on ? std::optional<std::string>("http://127.0.0.1:9") : std::nullopt;
    engine_->settings.set(settings);
  };
  int n = 0;
  for (const Case& c : cases) {
    proxy(c.proxy);
    queue({other_job(fmt::format("job:{}", ++n), c.source)}, false);
    EXPECT_EQ(pass(c.source), c.takes ? std::nullopt : std::optional(30s)) << n;
    EXPECT_EQ(text("SELECT count(*) FROM jobs"), c.takes ? "0" : "1") << n;
    exec("DELETE FROM jobs");
  }
  proxy(true);
  queue({other_job("job:answered", Source::PlaySearch)}, false);
  // The prompt is answered while the proxy is still set, and the job of the kind held back above
  // now goes through.
  secrets->set_prompt(MemorySecretStore::Prompt::Answered);
  ASSERT_TRUE(engine_->secrets->wait_answered({}));
  EXPECT_EQ(pass(Source::PlaySearch), std::nullopt);
  EXPECT_EQ(text("SELECT count(*) FROM jobs"), "0");
}

TEST_F(WorkerTest, ASlowedSourceWaitsForItsEndAtLeastOneAndAtMostThirtySeconds) {
  const std::int64_t now = now_.load();
  struct Case {
    // The wait is the time left, cut to 30 s: 5 gives 5 s and 120 gives 30 s. An end at the
    // present second counts as passed, so 0 takes the job.
    std::int64_t until_in;
    std::optional<std::chrono::seconds> wait;
  } cases[] = {{5, 5s}, {120, 30s}, {1, 1s}, {0, std::nullopt}, {-50, std::nullopt}};
  for (const Case& c : cases) {
    queue({other_job("page:1")}, false);
    engine_->slowdowns.set({{"apple_page", {now + c.until_in, 1}}});
    EXPECT_EQ(pass(), c.wait) << c.until_in;
    // Feeds have no jobs, so this is the idle wait and not the slow-down of the page source.
    EXPECT_EQ(pass(Source::AppleFeeds), 30s) << "other sources go on";
    exec("DELETE FROM jobs");
  }
}

TEST_F(WorkerTest, KeepsTheLastTwentyDurationsOfEachSource) {
  for (int i = 0; i < 21; ++i) {
    queue({other_job(fmt::format("page:{}", i))}, false);
    ASSERT_EQ(pass(), std::nullopt);
  }
  auto durations = runner_->durations.copy();
  // 21 jobs ran, one more than is kept, yet each still sent its progress event.
  EXPECT_EQ(durations[Source::ApplePage].size(), 20u);
  EXPECT_FALSE(durations.contains(Source::AppleSearch));
  EXPECT_EQ(count_of(events(), "progress"), 21);
}

TEST_F(WorkerTest, AnOfflineJobSendsNoProgressAndIsBackInTwentySeconds) {
  stores::HttpClientOptions options;
  // Sends the store's host to a local port that refuses connections, so the job finds itself
  // offline.
  options.connect_to = {
      fmt::format("itunes.apple.com:443:127.0.0.1:{}", quorvix::testing::refused_port())};
  options.ca_pem = server_.ca_pem();
  auto offline = stores::shared_fetcher({.http = options, .limiter_hooks = time_.hooks()});
  runner_ = make_runner(stores::make_store_adapters(offline).queued);
  queue({search_job(query("habit"), 1)});
  // Drains earlier events so that the exact list below holds only the job's own.
  events();
  EXPECT_EQ(worker_pass(*runner_, Source::AppleSearch, {}), 20s);
  // Being offline uses up no attempt, and the job is due again after the same 20 s that the worker
  // waits.
  EXPECT_EQ(text("SELECT state||' '||next_at||' '||attempts FROM jobs"),
            fmt::format("queued {} 0", now_.load() + 20));
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"type", "network"}, {"online", false}}}));
  EXPECT_EQ(runner_->durations.copy()[Source::AppleSearch].size(), 1u);
}

// The fake store holds every search until `release` lets it go, counting those inside.
class HeldSearches {
 public:
  // Counts the caller in, wakes the waiting test, then blocks until there is a release to take. It
  // has no time limit, so a test must release as many searches as it lets arrive.
  quorvix::testing::Response hold() {
    std::unique_lock lock(mutex_);
    ++inside_;
    ++arrived_;
    most_ = std::max(most_, inside_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0; });
    // Each search uses up one release, and releases may come early: release(6) with three inside
    // also lets the next three straight through.
    --released_;
    --inside_;
    return quorvix::testing::Response::text(testing::search_body({1600000001}));
  }
  void wait_for_arrived(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= n; });
  }
  void release(int n) {
    std::lock_guard lock(mutex_);
    released_ += n;
    changed_.notify_all();
  }
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0, arrived_ = 0, most_ = 0, released_ = 0;
};

class WorkerThreadsTest : public WorkerTest {
 protected:
  void start() { start_engine(*engine_, worker_tasks()); }

  // Waits (without a time limit of its own) until the condition holds for the database.
  void wait_until_jobs(std::string_view sql, std::string_view expected) {
    while (text(sql) != expected) std::this_thread::yield();
  }

  // Waits for the next event of the type; false when none came within the deadline.
  bool next_event(std::string_view type) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Events of other types met on the way are dropped and cannot be read later.
    while (auto event = receiver_->recv_until(deadline, {})) {
      if (event->value("type", "") == type) return true;
    }
    return false;
  }

  HeldSearches held_;
};

TEST_F(WorkerThreadsTest, AtMostThreeJobsAreAtWorkOverAllSources) {
  on_search_ = [this](const std::string&) { return held_.hold(); };
  std::vector<db::NewJob> jobs;
  for (const core::SourceInfo& info : core::kSources) {
    // Search jobs are used for every source, so that each worker ends up in the held handler; key
    // and source are set by hand to give each worker one job.
    db::NewJob job = search_job(query(info.id), 1);
    job.key += std::string(info.id);
    job.source = info.source;
    jobs.push_back(job);
  }
  queue(jobs);
  start();
  held_.wait_for_arrived(3);
  // Every worker has its job marked running; three of them wait for a permit.
  wait_until_jobs("SELECT count(*) FROM jobs WHERE state='running'", "6");
  held_.release(6);
  wait_until_jobs("SELECT count(*) FROM jobs", "0");
  ASSERT_TRUE(next_event("finished"));
  EXPECT_EQ(held_.most(), 3);
  EXPECT_EQ(text("SELECT count(*) FROM latest"), "6");
}

TEST_F(WorkerThreadsTest, TwoWorkersEndingARunTogetherSendFinishedOnce) {
  on_search_ = [this](const std::string&) { return held_.hold(); };
  db::NewJob a = search_job(query("habit"), 1);
  db::NewJob b = search_job(query("streak"), 1);
  // Another source gives the second job to another worker, so both can be held at once and end
  // together.
  b.source = Source::PlaySearch;
  queue({a, b});
  start();
  held_.wait_for_arrived(2);
  held_.release(2);
  ASSERT_TRUE(next_event("finished"));
  wait_until_jobs("SELECT count(*) FROM jobs", "0");
  // Once the engine is stopped no worker can still send. The first "finished" was read above, so a
  // second one would show up here.
  stop_engine(*engine_);
  EXPECT_EQ(count_of(events(), "finished"), 0);
  EXPECT_EQ(dispatched_, 1);
  EXPECT_FALSE(engine_->alerts_pending);
}

TEST_F(WorkerTest, ARunStillOpenIsNotedAndItsEndIsAnnouncedOnce) {
  queue({other_job("page:1"), other_job("page:2")});
  EXPECT_EQ(pass(), std::nullopt);
  // One job of the run is left, so the flag is set and nothing is announced; the pass that takes
  // the last job clears it.
  EXPECT_TRUE(engine_->alerts_pending);
  EXPECT_EQ(count_of(events(), "finished"), 0);
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_FALSE(engine_->alerts_pending);
  EXPECT_EQ(count_of(events(), "finished"), 1);
  run_end_check(*runner_);
  EXPECT_EQ(count_of(events(), "finished"), 0);
  EXPECT_EQ(dispatched_, 1);
}

TEST_F(WorkerTest, EveryRunIsAnnouncedOnceHoweverItCloses) {
  // Each case closes one run without the end check having seen it open; then two workers
  // look at it.
  struct Case {
    std::string_view name;
    std::function<void()> close;
  } cases[] = {
      {"its one job, by hand",
       [&] {
         queue({other_job("page:one")});
         ASSERT_EQ(pass(), std::nullopt);
       }},
      {"its last two jobs together",
       [&] {
         queue({other_job("page:a"), other_job("page:b")});
         const db::Job a = take(Source::ApplePage);
         const db::Job b = take(Source::ApplePage);
         // Finishing the jobs through the database closes the run without a worker pass.
         ASSERT_TRUE(db::job_done(db(), a.id, true, now_.load()));
         ASSERT_TRUE(db::job_done(db(), b.id, true, now_.load()));
       }},
      {"a running job that joined it",
       [&] {
         // Queued outside a run and taken, then queued again under the same key within one, so
         // that finishing the running job closes that run.
         queue({other_job("page:late")}, false);
         const db::Job running = take(Source::ApplePage);
         queue({other_job("page:late")});
         ASSERT_TRUE(db::job_done(db(), running.id, true, now_.load()));
       }},
  };
  int dispatched = 0;
  for (const Case& c : cases) {
    c.close();
    ASSERT_EQ(text("SELECT finished IS NOT NULL FROM runs ORDER BY id DESC LIMIT 1"), "1")
        << c.name;
    run_end_check(*runner_);
    run_end_check(*runner_);
    EXPECT_EQ(count_of(events(), "finished"), 1) << c.name;
    // The counter runs on over all the cases, so it must go up by exactly one in each.
    EXPECT_EQ(dispatched_, ++dispatched) << c.name;
    EXPECT_FALSE(engine_->alerts_pending) << c.name;
  }
}

TEST_F(WorkerTest, ALookupQueuesTheCategoryChartsUntilTheGrossingChartIsChecked) {
  // Makes the local day agree with the UTC day number written to chart_checks below.
  quorvix::testing::ScopedTz utc{"UTC"};
  app_product("1600000001");
  core::AppInfo info = testing::app_info("1600000001");
  // Only the category 6007 gets charts; "Games" is passed over.
  info.categories = {{"Games", "Games"}, {"6007", "Productivity"}};
  ASSERT_TRUE(db::save_page(db(), "us", info, nullptr, now_.load()));
  // Removes anything queued so far, so that keys() lists only what the lookup adds.
  exec("DELETE FROM jobs");

  db::NewJob lookup = new_job("lookup", "lookup:us");
  lookup.payload = {{"keys", {"1600000001"}}, {"country", "us"}};
  queue({lookup}, false);
  EXPECT_EQ(pass(Source::AppleSearch), std::nullopt);
  EXPECT_EQ(keys(), chart_job("free", "6007", "us", 2).key + " " +
                        chart_job("grossing", "6007", "us", 2).key);
  EXPECT_EQ(text("SELECT group_concat(priority) FROM jobs"), "2,2");

  exec("DELETE FROM jobs");
  // A grossing check on the current day, 1'767'600'000 / 86'400 = 20458, is enough to stop both
  // charts, the free one too.
  exec(fmt::format("INSERT INTO chart_checks VALUES ('us','grossing','6007',{})",
                   now_.load() / 86'400));
  queue({lookup}, false);
  EXPECT_EQ(pass(Source::AppleSearch), std::nullopt);
  EXPECT_EQ(keys(), "");
}

}  // namespace
}  // namespace quorvix::engine
