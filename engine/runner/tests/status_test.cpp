/*
 * Checks the figures reported about the runner: the time left, the limits of each source and the
 * status record. No job runs here, so the runner has no store; the tests write job rows,
 * durations, slow-downs and failure counts straight into the database and the shared state, then
 * compare numbers or whole JSON dumps. The readings are taken once in SetUp and still follow later
 * changes to the durations, which the time-left test depends on.
 */
#include "engine/runner/status.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "engine/tests/engine_fixture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using testing::kNow;

class RunnerStatusTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    engine_ = open_with_fetcher();
    ASSERT_TRUE(engine_);
    runner_ = std::make_unique<Runner>(*engine_, nullptr, RunnerHooks{});
    readings_ = runner_readings(*runner_);
  }

  void queue(core::Source source, int count) {
    auto written = engine_->db->write([&](db::Writer& w) -> db::DbResult<void> {
      for (int i = 0; i < count; ++i) {
        // Keys are numbered from 0 in each call, so a second call for the same source would repeat
        // them.
        QUORVIX_TRY(
            w->execute("INSERT INTO jobs (kind,key,source,payload,priority,created_at) VALUES "
                       "('page',?1,?2,'{}',1,0)",
                       fmt::format("{}:{}", core::source_id(source), i), core::source_id(source)));
      }
      return {};
    });
    ASSERT_TRUE(written);
  }
  void measured(core::Source source, std::deque<double> seconds) {
    runner_->durations.with([&](Durations& all) { all[source] = std::move(seconds); });
  }
  void slow(core::Source source, std::int64_t until) {
    engine_->slowdowns.with([&](auto& all) {
      all[std::string(core::source_id(source))] = {until, 1};
    });
  }

  // Fixes the local zone for the whole test, since the next check is worked out from a local time
  // of day.
  quorvix::testing::ScopedTz tz_{"Europe/Berlin"};
  std::shared_ptr<Engine> engine_;
  std::unique_ptr<Runner> runner_;
  RunnerReadings readings_;
};

TEST_F(RunnerStatusTest, TimeLeftCountsMeasuredJobsNeverBelowNinetyPercent) {
  EXPECT_EQ(jobs_eta(*engine_, readings_), 0);
  slow(core::Source::AppleHints, kNow + 999);  // a slow-down alone adds nothing
  EXPECT_EQ(jobs_eta(*engine_, readings_), 0);

  queue(core::Source::AppleSearch, 10);  // 10 per minute: 6 s a job
  EXPECT_EQ(jobs_eta(*engine_, readings_), 60);
  measured(core::Source::AppleSearch, {2, 2, 2, 2});  // fewer than five: the default still
  EXPECT_EQ(jobs_eta(*engine_, readings_), 60);
  // Five measurements are enough to count: 10 jobs at 2 s make 20 s, but 90% of the default 60 s
  // is the floor, so 54.
  measured(core::Source::AppleSearch, {2, 2, 2, 2, 2});
  EXPECT_EQ(jobs_eta(*engine_, readings_), 54);
  // Above the floor the measured time is used as it is: 10 jobs at 20 s make 200 s.
  measured(core::Source::AppleSearch, {20, 20, 20, 20, 20});
  EXPECT_EQ(jobs_eta(*engine_, readings_), 200);

  // 4 jobs at 5 per minute, slowed 300 s more: 348 s, the largest, not added to the rest.
  queue(core::Source::ApplePage, 4);
  slow(core::Source::ApplePage, kNow + 300);
  EXPECT_EQ(jobs_eta(*engine_, readings_), 348);
  // A slow-down that has passed adds nothing.
  slow(core::Source::ApplePage, kNow - 5);
  // The pages alone would need 48 s, so the 200 s of the searches is the largest again.
  EXPECT_EQ(jobs_eta(*engine_, readings_), 200);
  // Rounded up; absurd durations give the largest value.
  measured(core::Source::AppleSearch, {6.01, 6.01, 6.01, 6.01, 6.01});
  // 10 jobs at 6.01 s make 60.1 s.
  EXPECT_EQ(jobs_eta(*engine_, readings_), 61);
  measured(core::Source::AppleSearch, {1e300, 1e300, 1e300, 1e300, 1e300});
  EXPECT_EQ(jobs_eta(*engine_, readings_), std::numeric_limits<std::int64_t>::max());
}

TEST_F(RunnerStatusTest, PerMinuteFollowsTheSpeedAndTheTimeLeftDoesNot) {
  queue(core::Source::AppleHints, 3);
  slow(core::Source::Play, kNow + 60);
  slow(core::Source::PlaySearch, kNow - 1);  // passed
  // Taken before the speed is halved, to compare with the value after it.
  const std::int64_t left = jobs_eta(*engine_, readings_);
  fetcher_->set_speed(0.5);
  auto limits = limiter_status(*engine_);
  ASSERT_TRUE(limits);
  // At half speed search drops from 10 to 5 a minute, and pages, at 5 before, show 3.0. Only the
  // slow-down still ahead has an "until"; the passed one of play_search is null.
  EXPECT_EQ(
      source_limits_json(*limits).dump(),
      R"([{"label":"App Store search","perMinute":5.0,"source":"apple_search","until":null,"waiting":0},)"
      R"({"label":"App Store pages","perMinute":3.0,"source":"apple_page","until":null,"waiting":0},)"
      R"({"label":"App Store charts and reviews","perMinute":6.0,"source":"apple_feeds","until":null,"waiting":0},)"
      R"({"label":"App Store suggestions","perMinute":8.0,"source":"apple_hints","until":null,"waiting":3},)"
      R"({"label":"Google Play","perMinute":4.0,"source":"play","until":1750000060,"waiting":0},)"
      R"({"label":"Google Play search","perMinute":3.0,"source":"play_search","until":null,"waiting":0}])");
  EXPECT_EQ(jobs_eta(*engine_, readings_), left);
  fetcher_->set_speed(std::numeric_limits<double>::infinity());
  limits = limiter_status(*engine_);
  ASSERT_TRUE(limits);
  // Looks at the value and not its dump, because the JSON library writes an infinite number as
  // null in the text anyway.
  EXPECT_TRUE(source_limits_json(*limits)[0]["perMinute"].is_null());
}

TEST_F(RunnerStatusTest, TheStatusRecord) {
  engine_->settings.with([](Settings& s) { s.check_at = "not a time"; });
  slow(core::Source::AppleFeeds, kNow + 120);
  engine_->failure_counts.with([](auto& counts) {
    // Three failures list a source as broken and two do not, so only App Store search appears.
    counts[core::Source::AppleSearch] = 3;
    counts[core::Source::Play] = 2;
  });
  engine_->on_battery = true;
  auto status = runner_status(*engine_, readings_);
  ASSERT_TRUE(status);
  // No run yet; a malformed check time counts as 06:00, here 2025-06-16 04:00 UTC.
  EXPECT_EQ(runner_status_json(*status).dump(),
            R"({"broken":["App Store search"],"left":0,"nextCheck":1750046400,"onBattery":true,)"
            R"("online":true,"paused":false,"progress":{"done":0,"failed":0,"finished":null,)"
            R"("running":false,"shared":0,"started":null,"total":0,"waitingPages":0},)"
            R"("slowed":[{"label":"App Store charts and reviews","source":"apple_feeds",)"
            R"("until":1750000120}]})");
}

}  // namespace
}  // namespace quorvix::engine
