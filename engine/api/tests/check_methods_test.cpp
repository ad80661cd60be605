/*
 * Runs the check.* methods against a real test database and looks at what they leave behind:
 * search jobs in the jobs table, recorded events and wake-ups. SetUp tracks three keywords in one
 * country, so there are three queries to check, then clears the events so the exact event lists
 * hold just what the method under test sent. Jobs are read back with SQL, not through the API.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "db/jobs.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class CheckMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    product_ = add("Habits");
    auto added =
        db::add_tracked_keywords(db(), product_, texts_, us_, core::Platform::Iphone, "you", kNow);
    ASSERT_TRUE(added);
    tracked_ = added->tracked;
    queries_ = added->queries;
    clear_events();
  }

  std::int64_t add(std::string name) {
    auto id =
        db::add_product(db(), db::NewProduct{"app", std::move(name), "", "", {}, {}, us_}, kNow);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  // The query ids of the queued search jobs, ascending.
  std::vector<std::int64_t> queued_searches() {
    auto text = db().read([](db::Connection& c) {
      // group_concat gives NULL when no job is queued, hence the optional. The inner ORDER BY
      // makes the ids come out ascending.
      return c.query_one<std::optional<std::string>>(
          "SELECT group_concat(query_id, ' ') FROM "
          "(SELECT query_id FROM jobs WHERE kind='search' ORDER BY query_id)");
    });
    EXPECT_TRUE(text);
    std::vector<std::int64_t> ids;
    std::istringstream in(text && *text ? **text : "");
    for (std::int64_t id; in >> id;) ids.push_back(id);
    return ids;
  }

  std::vector<std::string> us_ = {"us"};
  std::vector<std::string> texts_ = {"habit tracker", "water log", "sleep"};
  std::int64_t product_ = 0;
  // Both follow the order of texts_, so index 2 is "sleep" in either.
  std::vector<std::int64_t> tracked_, queries_;
};

TEST_F(CheckMethods, TrackedWithNoIdsStillSendsProgress) {
  EXPECT_TRUE(ok("check.tracked", {{"ids", json::array()}}).is_null());
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});
  EXPECT_EQ(wakes(), 1u);
  EXPECT_TRUE(queued_searches().empty());
}

TEST_F(CheckMethods, TrackedSkipsUnknownIdsAndQueuesEachQueryOnce) {
  // A second product tracking the same keyword gives one job for that query.
  const std::int64_t other = add("Other");
  std::vector<std::string> one = {"sleep"};
  auto again = db::add_tracked_keywords(db(), other, one, us_, core::Platform::Iphone, "you", kNow);
  ASSERT_TRUE(again && again->tracked.size() == 1);
  // Two of the three ids are trackings of "sleep" by different products and share queries_[2];
  // 999'999 matches nothing, so one job remains.
  EXPECT_TRUE(ok("check.tracked", {{"ids", {tracked_[2], 999'999, again->tracked[0]}}}).is_null());
  EXPECT_EQ(queued_searches(), std::vector<std::int64_t>{queries_[2]});
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});
}

TEST_F(CheckMethods, QueriesWithAnUnknownIdQueueTheOthers) {
  EXPECT_TRUE(ok("check.queries", {{"ids", {queries_[0], 999'999, queries_[1]}}}).is_null());
  std::vector<std::int64_t> want = {queries_[0], queries_[1]};
  // queued_searches answers ascending ids, so the expected list must be sorted too.
  std::ranges::sort(want);
  EXPECT_EQ(queued_searches(), want);
  // Asking again moves the waiting job forward instead of adding a second one.
  EXPECT_TRUE(ok("check.queries", {{"ids", {queries_[0]}}}).is_null());
  EXPECT_EQ(queued_searches(), want);
}

TEST_F(CheckMethods, BadIdsQueueNothing) {
  // A missing list, a list with one text in it, and a number instead of a list. In the second, the
  // valid 1 must not be queued before the "2" is refused.
  for (const json& args : {json::object(), json{{"ids", {1, "2"}}}, json{{"ids", 3}}}) {
    auto answer = call("check.queries", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_TRUE(answer.error().detail->starts_with("ids: "));
  }
  EXPECT_TRUE(queued_searches().empty());
  EXPECT_TRUE(event_types().empty());
}

TEST_F(CheckMethods, AllAndProductPlanThenAnswerTheStatus) {
  json status = ok("check.all");
  EXPECT_EQ(status["progress"]["running"], true);
  EXPECT_EQ(status["progress"]["total"], 3);
  EXPECT_EQ(queued_searches().size(), 3u);
  EXPECT_GT(status["left"].get<std::int64_t>(), 0);
  EXPECT_EQ(event_types().back(), "progress");

  auto missing = call("check.product");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().detail->starts_with("product: "));
  // Asking for the one product right after check.all still totals 3, not 6, since its queries are
  // the same three.
  EXPECT_EQ(ok("check.product", {{"product", product_}})["progress"]["total"], 3);
}

}  // namespace
}  // namespace quorvix::engine::api
