/*
 * Takes tracked keywords all the way from planning through the running workers to the keyword
 * table. The jobs are planned before the engine starts, so the workers find a full queue. The test
 * follows the event stream until the run reports its end, then stops the engine and compares the
 * events, the table, the outbox and the run's counts.
 */
#include <gtest/gtest.h>

#include <set>

#include "db/library/keywords.h"
#include "db/views/keyword_table.h"
#include "engine/planning/planner.h"
#include "engine/runner/tests/runner_fixture.h"
#include "engine/runner/worker.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using namespace std::chrono_literals;

class RunnerEndToEndTest : public testing::RunnerFixture {};

TEST_F(RunnerEndToEndTest, TrackedKeywordsAreSearchedAndTheirRanksReachTheKeywordTable) {
  quorvix::testing::ScopedTz utc{"UTC"};
  const std::int64_t product = app_product("1600000002").second;
  const std::vector<std::string> keywords = {"habit tracker", "streaks", "mood diary"};
  const std::vector<std::string> countries = {"us"};
  ASSERT_TRUE(db::add_tracked_keywords(db(), product, keywords, countries, core::Platform::Iphone,
                                       "you", now_.load()));
  // The product's app 1600000002 stands second of three, first of one, and is missing from the
  // last answer; the ranks below follow from this.
  answer("habit tracker", {1600000001, 1600000002, 1600000003});
  answer("streaks", {1600000002});
  answer("mood diary", {1600000007});

  auto planned = plan_jobs(*engine_, true, std::nullopt);
  ASSERT_TRUE(planned) << planned.error().message;
  start_engine(*engine_, worker_tasks());

  std::vector<nlohmann::json> seen;
  // Real time, apart from the clock in now_. If the run never ends, the loop stops at the deadline
  // and the assertion after it fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (auto event = receiver_->recv_until(deadline, {})) {
    seen.push_back(*event);
    if (event->value("type", "") == "finished") break;
  }
  ASSERT_EQ(count_of(seen, "finished"), 1);
  stop_engine(*engine_);
  // Events sent after the first finished one are gathered once the engine has stopped, so a second
  // finished event would be noticed.
  for (auto& event : events()) seen.push_back(std::move(event));
  EXPECT_EQ(count_of(seen, "finished"), 1);
  EXPECT_GE(count_of(seen, "progress"), 3);

  auto table = db::keyword_table(db(), product, "us", core::Platform::Iphone, now_.load());
  ASSERT_TRUE(table) << db::debug_text(table.error());
  ASSERT_EQ(table->rows.size(), 3u);
  std::map<std::string, db::RankState> ranks;
  std::set<std::int64_t> announced;
  // Gathers the query ids that were announced, so that each table row can be matched with an event
  // of its own.
  for (const auto& event : seen) {
    if (event.value("type", "") == "keyword")
      announced.insert(event["queryId"].get<std::int64_t>());
  }
  for (const db::KeywordRow& row : table->rows) {
    ranks[row.text] = row.rank;
    // The fixture's clock stands still during the run, which makes an exact comparison possible.
    EXPECT_EQ(row.checked_at, now_.load()) << row.text;
    EXPECT_EQ(row.failure, std::nullopt) << row.text;
    EXPECT_FALSE(row.checking) << row.text;
    EXPECT_TRUE(announced.contains(row.query_id)) << row.text;
  }
  EXPECT_EQ(ranks["habit tracker"], db::RankState::ranked(2, 3));
  EXPECT_EQ(ranks["streaks"], db::RankState::ranked(1, 1));
  EXPECT_EQ(ranks["mood diary"], db::RankState::not_in_results(1));
  EXPECT_EQ(text("SELECT count(*) FROM outbox WHERE kind='pool'"), "3");
  EXPECT_EQ(text("SELECT done||'/'||total FROM runs"), "3/3");
}

}  // namespace
}  // namespace quorvix::engine
