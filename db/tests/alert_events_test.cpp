/*
 * Checks how alert events are queued, delivered, pruned and listed, against a database made anew
 * for each test. Rows go in through raw SQL, come out through pending_alerts, and go back by id to
 * mark_alerts_sent, which both marks them and prunes old ones. The tests name events by id, so the
 * order of the raise calls matters: the first row gets id 1. The last test needs no events and
 * steps a statement by hand.
 */
#include "db/alert_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

class AlertEventsTest : public ::testing::Test {
 protected:
  // Events 1..n raised at `at`, unsent.
  void raise(int n, std::int64_t at, std::string_view channels = "[\"computer\"]") {
    // The recursive part stops at n, but its first row comes regardless, so n must be at least 1.
    // Keys take in the time, which keeps calls with different times apart.
    t_.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0}) "
        "INSERT INTO alert_events (key,at,rule,event,channels) "
        "SELECT 'k{1}-'||i, {1}, 'moved', json_object('type','moved','n',i), '{2}' FROM n",
        n, at, channels));
  }
  std::vector<std::int64_t> pending_ids() {
    std::vector<std::int64_t> ids;
    auto pending = pending_alerts(t_.db());
    EXPECT_TRUE(pending);
    for (const auto& alert : pending.value_or(std::vector<PendingAlert>{})) ids.push_back(alert.id);
    return ids;
  }
  // A failed read gives -1, which no real count can equal.
  std::int64_t count() {
    return t_
        ->read([](Connection& c) {
          return c.query_one<std::int64_t>("SELECT count(*) FROM alert_events");
        })
        .value_or(-1);
  }

  quorvix::testing::TestDb t_;
};

TEST_F(AlertEventsTest, DeliversFiveHundredAtATimeOldestFirst) {
  raise(600, kNow);
  auto pending = pending_alerts(t_.db());
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 500u);
  EXPECT_EQ(pending->front().id, 1);
  EXPECT_EQ(pending->back().id, 500);
  EXPECT_EQ(pending->front().event, (nlohmann::json{{"type", "moved"}, {"n", 1}}));
  EXPECT_EQ(pending->front().channels, std::vector<std::string>{"computer"});
  EXPECT_EQ(pending->front().product_id, std::nullopt);

  std::vector<std::int64_t> handled;
  for (const auto& alert : *pending) handled.push_back(alert.id);
  ASSERT_TRUE(mark_alerts_sent(t_.db(), handled, kNow + 1));
  const auto rest = pending_ids();
  ASSERT_EQ(rest.size(), 100u);
  EXPECT_EQ(rest.front(), 501);
  // Marking keeps the rows: 500 sent and 100 unsent are still 600.
  EXPECT_EQ(count(), 600);
}

TEST_F(AlertEventsTest, PrunesEventsOlderThanOneHundredTwentyDays) {
  raise(1, kNow - kAlertRetentionSecs);      // exactly 120 days: stays
  raise(1, kNow - kAlertRetentionSecs - 1);  // one second older: goes, never delivered
  raise(1, kNow, "[]");
  // An empty list marks nothing and still prunes.
  ASSERT_TRUE(mark_alerts_sent(t_.db(), {}, kNow));
  // With the cutoff at kNow minus the retention, id 1 sits exactly on it and id 2 is one second
  // below.
  EXPECT_EQ(pending_ids(), (std::vector<std::int64_t>{1, 3}));
  auto pending = pending_alerts(t_.db());
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->back().channels.empty());

  // No event has id 77, and an unknown id must not fail the call.
  ASSERT_TRUE(mark_alerts_sent(t_.db(), std::vector<std::int64_t>{3, 77}, kNow));
  EXPECT_EQ(pending_ids(), (std::vector<std::int64_t>{1}));
  // One second later the cutoff passes id 1, so it goes; id 3 is sent but recent and is the one
  // row left.
  ASSERT_TRUE(mark_alerts_sent(t_.db(), {}, kNow + 1));
  EXPECT_EQ(count(), 1);
}

TEST_F(AlertEventsTest, RecentListsSentAndUnsentNewestFirst) {
  raise(5, kNow);
  ASSERT_TRUE(mark_alerts_sent(t_.db(), std::vector<std::int64_t>{4}, kNow));
  auto recent = recent_alert_events(t_.db(), 3);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 3u);
  std::vector<int> numbers;
  for (const auto& [at, event] : *recent) {
    EXPECT_EQ(at, kNow);
    numbers.push_back(event["n"].get<int>());
  }
  EXPECT_EQ(numbers, (std::vector<int>{5, 4, 3}));
}

TEST_F(AlertEventsTest, AnUnreadableEventDoesNotHoldUpDelivery) {
  raise(4, kNow);
  t_.exec("UPDATE alert_events SET event='{' WHERE id=1");
  t_.exec("UPDATE alert_events SET channels='[\"email\",3]' WHERE id=2");
  t_.exec("UPDATE alert_events SET channels='{}' WHERE id=3");
  // Must exist before the read whose log lines it is to catch.
  testing::LogCapture log;
  EXPECT_EQ(pending_ids(), (std::vector<std::int64_t>{4}));
  EXPECT_THAT(log.lines(),
              ::testing::Contains(::testing::HasSubstr("alerts: event 1 passed over")));
  EXPECT_THAT(log.lines(),
              ::testing::Contains(::testing::HasSubstr("alerts: event 3 passed over")));
  auto recent = recent_alert_events(t_.db(), 10);
  ASSERT_TRUE(recent);
  // Event 1 is left out because its JSON cannot be parsed. Events 2 and 3 have bad channels alone,
  // which this listing does not return.
  EXPECT_EQ(recent->size(), 3u);
  EXPECT_EQ(count(), 4);
}

TEST(IntTextPair, StepsThroughRowsAndStopsAtABadOne) {
  quorvix::testing::TestDb t;
  auto reader = t->read_connection();
  auto st = reader->prepare("SELECT 1, 'a' UNION ALL SELECT 2, NULL");
  ASSERT_TRUE(st);
  auto first = next_int_text_pair(*st);
  // The outer result says the step worked, the inner optional that there was a row.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, (std::pair<std::int64_t, std::string>{1, "a"}));
  auto second = next_int_text_pair(*st);
  // NULL in the text column is an error, not an empty string or the end of the rows.
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, DbErrorKind::Sql);
}

}  // namespace
}  // namespace quorvix::db
