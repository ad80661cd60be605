/*
 * Exercises the outbox as a queue: messages go in under a key, are read back once due, and are
 * then put off or deleted by id. Each test has its own t_ and passes the time in as an argument,
 * so nothing waits on a clock. Plain UPDATE statements bring rows into states such as a raised
 * attempt count or a broken payload, which the outbox functions then have to cope with.
 */
#include "db/outbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/log_capture.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

std::vector<std::int64_t> ids_of(const std::vector<OutboxItem>& items) {
  std::vector<std::int64_t> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = from; id <= to; ++id) ids.push_back(id);
  return ids;
}

class OutboxTest : public ::testing::Test {
 protected:
  // The rows get ids 1 to n in a fresh table, which the expected id ranges rely on. Each needs its
  // own key, since a repeated one adds no row.
  void queue(int n) {
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(enqueue_outbox(t_.db(), "pool", {{"n", i}}, fmt::format("pool-{}", i), kNow));
    }
  }
  // A failed count gives -1, which no test expects.
  std::int64_t count() { return outbox_count(t_.db()).value_or(-1); }

  quorvix::testing::TestDb t_;
};

TEST_F(OutboxTest, ARepeatedKeyKeepsTheFirstMessage) {
  ASSERT_TRUE(enqueue_outbox(t_.db(), "ticket", {{"text", "first"}}, "ticket-1", kNow));
  // Marks the stored row, so that a second enqueue that rewrote it would show in attempts.
  t_.exec("UPDATE outbox SET attempts=2, next_at=5");
  ASSERT_TRUE(enqueue_outbox(t_.db(), "ticket", {{"text", "second"}}, "ticket-1", kNow + 9));
  EXPECT_EQ(count(), 1);
  auto due = due_outbox(t_.db(), kNow + 10);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 1u);
  const OutboxItem& item = due->front();
  EXPECT_EQ(item.kind, "ticket");
  EXPECT_EQ(item.payload, (nlohmann::json{{"text", "first"}}));
  EXPECT_EQ(item.attempts, 2);
  EXPECT_EQ(item.created_at, kNow);
  EXPECT_EQ(item.idem, "ticket-1");
}

TEST_F(OutboxTest, AnswersAtMostFiftyDueMessagesOldestFirst) {
  queue(61);
  t_.exec(fmt::format("UPDATE outbox SET next_at={} WHERE id=1", kNow + 1));
  auto due = due_outbox(t_.db(), kNow);
  ASSERT_TRUE(due);
  // Message 1 is not due yet, which leaves sixty; the first fifty of them are 2 to 51.
  EXPECT_EQ(ids_of(*due), range(2, 51));
  EXPECT_EQ(count(), 61);

  due = due_outbox(t_.db(), kNow + 1);
  ASSERT_TRUE(due);
  // Message 1 has the latest next_at and still comes first, so the order follows the id and not
  // the due time.
  EXPECT_EQ(ids_of(*due), range(1, 50));
}

TEST_F(OutboxTest, RetryAndDeleteTakeTheWholeList) {
  queue(5);
  const std::int64_t later = kNow + 600;
  // Id 99 has no row, and the call still succeeds for the others.
  ASSERT_TRUE(retry_outbox(t_.db(), std::vector<std::int64_t>{3, 4, 99}, later));
  auto due = due_outbox(t_.db(), kNow);
  ASSERT_TRUE(due);
  EXPECT_EQ(ids_of(*due), (std::vector<std::int64_t>{1, 2, 5}));
  due = due_outbox(t_.db(), later);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 5u);
  EXPECT_EQ((*due)[2].attempts, 1);
  EXPECT_EQ((*due)[3].attempts, 1);
  EXPECT_EQ((*due)[4].attempts, 0);

  ASSERT_TRUE(delete_outbox(t_.db(), std::vector<std::int64_t>{1, 5}));
  ASSERT_TRUE(delete_outbox(t_.db(), std::vector<std::int64_t>{1}));
  EXPECT_EQ(count(), 3);
}

TEST_F(OutboxTest, AnUnreadableMessageDoesNotHoldUpTheQueue) {
  queue(60);
  // Bad rows at the head of the queue, more of them than one batch could pass over if
  // they took places in it.
  t_.exec("UPDATE outbox SET payload='{broken' WHERE id<=3");
  t_.exec("UPDATE outbox SET payload=x'7b7d' WHERE id=4");  // a BLOB, not text
  testing::LogCapture log;
  auto due = due_outbox(t_.db(), kNow);
  ASSERT_TRUE(due) << debug_text(due.error());
  // The four bad rows do not count towards the limit of fifty: 5 to 54 are fifty readable
  // messages.
  EXPECT_EQ(ids_of(*due), range(5, 54));
  EXPECT_THAT(log.lines(),
              ::testing::Contains(::testing::HasSubstr("outbox: message 1 passed over")));
  EXPECT_THAT(log.lines(),
              ::testing::Contains(::testing::HasSubstr("outbox: message 4 passed over")));
  // The bad rows stay for inspection.
  EXPECT_EQ(count(), 60);
}

}  // namespace
}  // namespace quorvix::db
