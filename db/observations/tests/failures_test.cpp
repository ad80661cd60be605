/*
 * Tests the list of failed checks: its order, its limit, its restriction to tracked queries, and
 * how an answer ends a failure. The fixture has one product, and failing() adds a query with its
 * failure, so each test decides through the times which entries come first. The last test also
 * records a real answer, to show that record_search_result and failed_checks agree on the failures
 * table.
 */
#include "db/observations/failures.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "db/observations/search_results.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kAt = 1'700'000'000;

class FailedChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec("INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Notes',0)");
  }
  // A query of its own keyword, failed at `at`, tracked by the product when asked.
  void failing(int id, std::int64_t at, bool tracked = true) {
    // The id serves as keyword, query and failure id alike, so it must be new within a test.
    t_.exec(
        fmt::format("INSERT INTO keywords VALUES ({0},'Word {0}','word {0}');"
                    "INSERT INTO queries VALUES ({0},{0},'de','ipad');"
                    "INSERT INTO failures VALUES ({0},{1},'The store did not answer.');",
                    id, at));
    if (tracked) {
      t_.exec(
          fmt::format("INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,{},0)", id));
    }
  }
  std::vector<FailedCheck> list() {
    auto l = failed_checks(t_.db());
    EXPECT_TRUE(l) << debug_text(l.error());
    return l.value_or(std::vector<FailedCheck>{});
  }
  testing::TestDb t_;
};

TEST_F(FailedChecksTest, ListsTheNewest200OfTrackedQueries) {
  // Times rise with the id, so the newest 200 of 250 are 250 down to 51. Query 251 must be
  // filtered out before the limit applies; if it took one of the 200 places, the last entry would
  // be 52.
  for (int i = 1; i <= 250; ++i) failing(i, kAt + i);
  failing(251, kAt + 1000, false);  // the newest, but nobody tracks it
  auto l = list();
  ASSERT_EQ(l.size(), 200u);
  EXPECT_EQ(l.front(),
            (FailedCheck{250, "Word 250", "de", kAt + 250, "The store did not answer.", false}));
  EXPECT_EQ(l.back().query_id, 51);
  for (std::size_t i = 1; i < l.size(); ++i) EXPECT_GT(l[i - 1].at, l[i].at);
}

TEST_F(FailedChecksTest, TellsWhetherAnOlderAnswerExistsAndDropsAnsweredOnes) {
  failing(1, kAt);
  failing(2, kAt + 1);
  t_.exec("INSERT INTO latest VALUES (2,1,'device',0,x'','[]',NULL,NULL,NULL)");
  auto l = list();
  ASSERT_EQ(l.size(), 2u);
  // The newest failure comes first, so l[0] is query 2, the one with a row in latest.
  EXPECT_TRUE(l[0].has_old);
  EXPECT_FALSE(l[1].has_old);

  SearchAnswer answer;
  // The id alone makes an answer; no app details are needed to clear the failure.
  answer.ids = {5};
  answer.at = kAt + 5;
  ASSERT_TRUE(record_search_result(t_.db(), 1, answer, std::nullopt, kAt + 5));
  l = list();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].query_id, 2);
}

}  // namespace
}  // namespace quorvix::db
