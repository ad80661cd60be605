/*
 * Checks what apply_outcome does with a job's row, the failures and runs tables, the stored
 * slow-downs and the events sent. Apart from the test of slowed_text, the path is the same:
 * queue() adds a job, take() hands it out, and apply_outcome() gets it with a result built by hand
 * rather than fetched. row() then reads back what is left of the job. Time is the fixture's now_,
 * which the tests move themselves. events() hands over only what was sent since its last call, so
 * where it is called decides what an expectation covers.
 */
#include "engine/runner/outcome.h"

#include <gtest/gtest.h>

#include "engine/runner/tests/runner_fixture.h"
#include "engine/settings/settings_table.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using stores::StoreError;
using testing::RunnerFixture;

class OutcomeTest : public RunnerFixture {
 protected:
  JobResult failed(StoreError error) { return std::unexpected(EngineError(std::move(error))); }

  // "state next_at attempts" of the job, or empty when it is gone.
  std::string row(std::int64_t job_id) {
    return text(
        fmt::format("SELECT state||' '||next_at||' '||attempts FROM jobs WHERE id={}", job_id));
  }
};

// Seven rounds are more than the five tries that end a job which times out, so a job that did
// count them would be gone before the loop ends.
TEST_F(OutcomeTest, OfflineIsRetriedInTwentySecondsAndNeverCounts) {
  const std::int64_t now = now_.load();
  queue({search_job(query("habit"), 1)});
  for (int i = 0; i < 7; ++i) {
    db::Job job = take();
    EXPECT_EQ(job.attempts, 1);
    EXPECT_EQ(
        apply_outcome(*runner_, job, core::Source::AppleSearch, failed(StoreError::offline())),
        Outcome::Offline);
    // The row goes back to 0 attempts, which is why the next take() hands the job out with 1
    // again.
    EXPECT_EQ(row(job.id), fmt::format("queued {} 0", now_.load() + 20));
    now_ += 20;
  }
  EXPECT_FALSE(engine_->online);
  // Seven offline results give a single event, because only the change from online to offline is
  // announced.
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"type", "network"}, {"online", false}}}));
  now_ = now;
}

TEST_F(OutcomeTest, ASearchThatKeepsTimingOutIsGivenUpAtTheFifthTry) {
  const std::int64_t q = query("habit");
  auto run = queue({search_job(q, 1)});
  ASSERT_TRUE(run);
  // The waits after tries one to four. There is no fifth wait, since the fifth timeout ends the
  // job.
  const std::int64_t delays[] = {30, 120, 600, 3600};
  for (std::int64_t delay : delays) {
    db::Job job = take();
    apply_outcome(*runner_, job, core::Source::AppleSearch, failed(StoreError::timeout()));
    // Unlike an offline result, a timeout leaves the attempt counted: the row reads 1 with a wait
    // of 30 seconds, then 2 with 120, and so on.
    EXPECT_EQ(row(job.id), fmt::format("queued {} {}", now_.load() + delay, job.attempts));
    now_ += delay;
    EXPECT_EQ(text("SELECT count(*) FROM failures"), "0");
  }
  db::Job last = take();
  EXPECT_EQ(last.attempts, 5);
  apply_outcome(*runner_, last, core::Source::AppleSearch, failed(StoreError::timeout()));
  EXPECT_EQ(row(last.id), "");
  EXPECT_EQ(text("SELECT query_id||' '||at||' '||reason FROM failures"),
            fmt::format("{} {} The store did not answer.", q, now_.load()));
  // The run held just this job, so giving it up counts one failed and none done, and also closes
  // the run.
  EXPECT_EQ(text(fmt::format("SELECT failed||' '||done||' '||(finished IS NOT NULL) FROM runs "
                             "WHERE id={}",
                             *run)),
            "1 0 1");
}

TEST_F(OutcomeTest, EachErrorEndsTheJobItsOwnWay) {
  // A failures row needs a query to belong to. The two cases without one expect an empty reason,
  // although their jobs end as well.
  struct Case {
    std::string_view name;
    std::string kind;
    bool query;
    EngineError error;
    std::string_view after;   // the job row: "" when gone, else the state
    std::string_view reason;  // a failures row, when given up
  } cases[] = {
      {"page not found", "page", false, StoreError::not_found(), "", ""},
      {"search not found", "search", true, StoreError::not_found(), "", "It is not in this store."},
      {"search without a query", "search", false, StoreError::not_allowed(), "", ""},
      {"database", "search", true, db::DbError{db::DbErrorKind::Io, "disk"}, "",
       "It could not be saved."},
      {"proxy", "search", true, StoreError::proxy_down(), "",
       "Your proxy did not answer, so Play ranks are waiting."},
  };
  std::int64_t n = 0;
  for (const Case& c : cases) {
    // Without this the reason read below could be one left by the case before.
    exec("DELETE FROM failures");
    // A new word and job key for each case keep the cases from sharing a query or a job.
    const std::int64_t q = query(fmt::format("word{}", ++n));
    db::NewJob job = new_job(c.kind, fmt::format("{}:{}", c.kind, n));
    if (c.query) job.query_id = q;
    queue({job}, false);
    db::Job taken = take();
    // Given up straight away unless it was finished as done.
    exec(fmt::format("UPDATE jobs SET attempts=5 WHERE id={}", taken.id));
    // The taken job is a copy, so it has to be raised to the fifth attempt together with its row.
    taken.attempts = 5;
    apply_outcome(*runner_, taken, core::Source::AppleSearch, std::unexpected(c.error));
    EXPECT_EQ(row(taken.id), c.after) << c.name;
    EXPECT_EQ(text("SELECT reason FROM failures"), c.reason) << c.name;
  }
}

// The count belongs to the source and not to one job, since send() queues a new job for each
// result.
TEST_F(OutcomeTest, ThreeUnreadableAnswersInARowSendBrokenOnce) {
  auto unreadable = failed(StoreError::unreadable("no results field"));
  auto send = [&](const JobResult& result) {
    // The key holds the time, and the clock moves on by a second after each send, so no two jobs
    // share a key.
    queue({new_job("page", fmt::format("page:{}", now_.load()), core::Source::ApplePage)}, false);
    apply_outcome(*runner_, take(core::Source::ApplePage), core::Source::ApplePage, result);
    now_ += 1;
  };
  const nlohmann::json broken = {{"type", "broken"}, {"label", "App Store pages"}};
  send(unreadable);
  send(failed(StoreError::timeout()));  // neither counts nor resets
  send(unreadable);
  EXPECT_EQ(count_of(events(), "broken"), 0);
  // The third unreadable answer, with the timeout between the first and second left out of the
  // count.
  send(unreadable);
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{broken}));
  send(unreadable);
  EXPECT_EQ(count_of(events(), "broken"), 0);
  // A default JobResult holds a value and so is a success. It sets the count back to none, and
  // three more unreadable answers are needed before the next event.
  send(JobResult{});
  send(unreadable);
  send(unreadable);
  EXPECT_EQ(count_of(events(), "broken"), 0);
  send(unreadable);
  EXPECT_EQ(count_of(events(), "broken"), 1);
}

TEST_F(OutcomeTest, SlowDownsStretchWithEachRepeatAndASuccessEndsThem) {
  const std::int64_t now = now_.load();
  struct Step {
    std::optional<std::uint64_t> retry_after;
    // Seconds from now, the larger of the store's own wait and the step reached: 60 is raised to
    // 900, the next steps are 3600 and 14400, the fourth stays at 14400, and 90,000 is longer than
    // that and is kept.
    std::int64_t lasts;
  } steps[] = {{60, 900},
               {std::nullopt, 3600},
               {std::nullopt, 14400},
               {std::nullopt, 14400},
               {90'000, 90'000}};
  queue({new_job("chart", "chart:1", core::Source::AppleFeeds)}, false);
  std::uint64_t count = 0;
  for (const Step& step : steps) {
    db::Job job = take(core::Source::AppleFeeds);
    apply_outcome(*runner_, job, core::Source::AppleFeeds,
                  failed(StoreError::slowed(step.retry_after)));
    ++count;
    // The wait is kept for the source and not in the job's row, which is due at once with no
    // attempt counted. That lets the loop take the same job five times without moving the clock.
    EXPECT_EQ(row(job.id), fmt::format("queued {} 0", now));
    EXPECT_EQ(slowed_until(*engine_, core::Source::AppleFeeds, now), now + step.lasts);
    // The setting holds the end of the wait and the number of slow-downs in a row. Doubled braces
    // in the format string print as single ones.
    EXPECT_EQ(get_setting(db(), setting_key::kSlowed),
              fmt::format(R"({{"apple_feeds":[{},{}]}})", now + step.lasts, count));
    EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"type", "slowed"},
                                                      {"source", "apple_feeds"},
                                                      {"label", "App Store charts and reviews"},
                                                      {"until", now + step.lasts}}}));
  }
  // The end itself is outside the wait: at exactly now + 90,000 the source is free again.
  EXPECT_EQ(slowed_until(*engine_, core::Source::AppleFeeds, now + 90'000), std::nullopt);

  // The first success ends it once; later ones say nothing.
  for (int i = 0; i < 2; ++i) {
    apply_outcome(*runner_, take(core::Source::AppleFeeds), core::Source::AppleFeeds, {});
    queue({new_job("chart", "chart:1", core::Source::AppleFeeds)}, false);
  }
  EXPECT_EQ(get_setting(db(), setting_key::kSlowed), "{}");
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{
                          {{"type", "slowed"}, {"source", "apple_feeds"}, {"until", nullptr}}}));

  // The success cleared the count too, so this slow-down gets the first step of 900 seconds and
  // not 14400.
  db::Job job = take(core::Source::AppleFeeds);
  apply_outcome(*runner_, job, core::Source::AppleFeeds, failed(StoreError::slowed(60)));
  EXPECT_EQ(slowed_until(*engine_, core::Source::AppleFeeds, now), now + 900);
}

// The end of the wait is signed and the count unsigned. The values used are a negative end and the
// largest 64-bit count, which must come out in full and not as a rounded or negative number.
TEST(SlowedRow, IsWrittenByHandInMapOrder) {
  EXPECT_EQ(slowed_text({}), "{}");
  EXPECT_EQ(slowed_text({{"apple_search", {-5, 2}}, {"play", {1767600900, 18446744073709551615u}}}),
            R"({"apple_search":[-5,2],"play":[1767600900,18446744073709551615]})");
}

TEST_F(OutcomeTest, AFailedRequeueIsLoggedAndLeavesTheJobRunning) {
  queue({search_job(query("habit"), 1)});
  db::Job job = take();
  // Added after take(), so that only the write made by apply_outcome is refused.
  exec("CREATE TRIGGER no_requeue BEFORE UPDATE ON jobs BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  quorvix::testing::LogCapture log;
  apply_outcome(*runner_, job, core::Source::AppleSearch, failed(StoreError::timeout()));
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "error job_again: locked\n");
  // The row is as take() left it: still running, with the attempt counted and no new time set.
  EXPECT_EQ(row(job.id), fmt::format("running 0 1"));
}

}  // namespace
}  // namespace quorvix::engine
