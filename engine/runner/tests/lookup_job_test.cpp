/*
 * Runs the lookup job on batches of app keys and checks the ratings stored, the averages passed to
 * the page alerts, and how bad payloads and failures end. The store's answers come from list(),
 * and earlier ratings are written straight into the table. The recorded page alert calls show
 * which stored average the job took as the one before.
 */
#include "engine/runner/lookup_job.h"

#include <gtest/gtest.h>

#include "engine/runner/tests/jobs_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using testing::JobsFixture;

class LookupJobTest : public JobsFixture {
 protected:
  // A missing average is written as NULL, which is a row without a value and not the same as no
  // row.
  void rating_row(std::int64_t app_id, std::int64_t day, std::optional<double> average) {
    exec(
        fmt::format("INSERT INTO ratings (app_id,country,day,average,count) VALUES "
                    "({},'us',{},{},10)",
                    app_id, day, average ? fmt::format("{}", *average) : "NULL"));
  }
};

TEST_F(LookupJobTest, PassesTheAverageOfTheNewestRowOfTheLastSixtyDays) {
  struct Row {
    std::int64_t days_ago;
    std::optional<double> average;
  };
  struct Case {
    std::string key;
    bool stored;
    std::vector<Row> rows;
    std::optional<double> before;
  } cases[] = {
      {"1700000001", false, {}, std::nullopt},
      {"1700000002", true, {}, std::nullopt},
      {"1700000003", true, {{61, 4.5}}, std::nullopt},
      {"1700000004", true, {{60, 4.0}, {3, 3.5}}, 3.5},
      {"1700000005", true, {{5, 4.0}, {1, std::nullopt}}, std::nullopt},
      {"1700000006", true, {{2, 4.0}, {0, 4.2}}, 4.2},
      {"1700000007", true, {{1, 3.9}, {-1, 1.0}}, 3.9},
  };
  std::vector<std::string> keys;
  std::map<std::int64_t, const Case*> by_app;
  for (const Case& c : cases) {
    keys.push_back(c.key);
    list(c.key, {.rating = 4.8, .ratings = 500});
    // The first case must stay unknown to the database until the job stores it, so it has no id to
    // file it under; the loop below falls back to it.
    if (!c.stored) continue;
    const std::int64_t app_id = app_row(c.key);
    by_app[app_id] = &c;
    for (const Row& row : c.rows) rating_row(app_id, today() - row.days_ago, row.average);
  }
  ASSERT_TRUE(run("lookup", {{"keys", keys}, {"country", "us"}}));
  // All seven keys went out in one request.
  EXPECT_EQ(lookups(), 1);
  ASSERT_EQ(page_calls_.size(), std::size(cases));
  for (std::size_t i = 0; i < page_calls_.size(); ++i) {
    const auto& call = page_calls_[i];
    auto found = by_app.find(call.app_id);
    const Case& c = found != by_app.end() ? *found->second : cases[0];
    EXPECT_EQ(call.before, c.before) << c.key;
    EXPECT_EQ(call.now, 4.8) << c.key;
    EXPECT_EQ(call.country, "us");
  }
  // Each app now has today's row with the answer's average.
  EXPECT_EQ(text(fmt::format("SELECT count(*) FROM ratings WHERE day={} AND average=4.8", today())),
            std::to_string(std::size(cases)));
  EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"type", "apps"}, {"country", "us"}}}));
}

TEST_F(LookupJobTest, EmptyBatchesAnswerAndRefusedPayloadsSendNothing) {
  // Missing keys, keys that are no list and an empty list all pass as a batch of nothing: the
  // event is sent, but no request to the store.
  for (const nlohmann::json& payload :
       {nlohmann::json{{"country", "gb"}}, nlohmann::json{{"keys", 3}, {"country", "gb"}},
        nlohmann::json{{"keys", nlohmann::json::array()}, {"country", "gb"}}}) {
    ASSERT_TRUE(run("lookup", payload)) << payload.dump();
    EXPECT_EQ(events(), (std::vector<nlohmann::json>{{{"type", "apps"}, {"country", "gb"}}}));
  }
  quorvix::testing::LogCapture log;
  for (const nlohmann::json& payload :
       {nlohmann::json{{"keys", {"1700000001"}}, {"country", "zz"}},
        nlohmann::json{{"keys", {"1700000001"}}, {"country", "US"}},
        nlohmann::json{{"keys", {"1700000001"}}},
        nlohmann::json{{"keys", {"17&x=1"}}, {"country", "us"}},
        nlohmann::json{{"keys", {"1700000001", ""}}, {"country", "us"}}}) {
    auto refused = run("lookup", payload);
    ASSERT_FALSE(refused) << payload.dump();
    EXPECT_EQ(std::get<stores::StoreError>(refused.error()), stores::StoreError::not_found());
  }
  // One line for each refused payload.
  EXPECT_EQ(log.lines().size(), 5u);
  EXPECT_TRUE(log.lines().front().starts_with("warning payload: job 1 of kind lookup refused"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(LookupJobTest, SavesAppByAppAndStopsAtTheFirstFailure) {
  for (const char* key : {"1700000011", "1700000012", "1700000013"}) list(key, {.rating = 4.0});
  // The second app is stored before its alert fails, so two apps remain and the third is never
  // reached. The event for the batch is not sent.
  fail_alert_at_ = 2;
  auto failed =
      run("lookup", {{"keys", {"1700000011", "1700000012", "1700000013"}}, {"country", "us"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<db::DbError>(failed.error()).text, "disk I/O error");
  EXPECT_EQ(text("SELECT group_concat(key) FROM (SELECT key FROM apps ORDER BY key)"),
            "1700000011,1700000012");
  EXPECT_TRUE(events().empty());

  // When the store itself fails, nothing of the batch is saved.
  lookup_status_ = 500;
  auto store_failed = run("lookup", {{"keys", {"1700000013"}}, {"country", "us"}});
  ASSERT_FALSE(store_failed);
  EXPECT_EQ(std::get<stores::StoreError>(store_failed.error()).kind, stores::StoreErrorKind::Http);
  EXPECT_EQ(text("SELECT count(*) FROM apps WHERE key='1700000013'"), "0");
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace quorvix::engine
