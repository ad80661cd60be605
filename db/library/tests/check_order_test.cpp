#include "db/library/check_order.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include <nlohmann/json.hpp>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// Keywords 1..9 with one iPhone query each, query id = keyword id.
constexpr std::string_view kQueries =
    "INSERT INTO keywords (id,text,norm) VALUES (1,'k1','k1'),(2,'k2','k2'),(3,'k3','k3'),"
    "(4,'k4','k4'),(5,'k5','k5'),(6,'k6','k6'),(7,'k7','k7'),(8,'k8','k8'),(9,'k9','k9');"
    "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),"
    "(2,2,'us','iphone'),(3,3,'us','iphone'),(4,4,'us','iphone'),(5,5,'us','iphone'),"
    "(6,6,'de','iphone'),(7,7,'de','iphone'),(8,8,'fr','iphone'),(9,9,'gb','iphone');";

TEST(CheckOrder, AppsFirstThenPositionThenFirstTracked) {
  testing::TestDb t;
  t.exec(
      "INSERT INTO products (id,kind,name,position,paused,created_at) VALUES "
      "(1,'app','A',2,0,0),(2,'unreleased','B',1,0,0),(3,'idea','I',0,0,0),(4,'app','P',3,1,0),"
      "(5,'idea','J',5,0,0);");
  t.exec(kQueries);
  t.exec(
      "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES "
      "(10,1,3,0),(11,1,2,0),"  // A tracks 3 before 2
      "(12,2,4,0),"             // B, at a smaller position than A
      "(13,3,5,0),(14,4,5,0),"  // an idea and a paused app
      "(15,4,6,0),"             // a paused app only
      "(16,5,1,0),(17,3,7,0),"  // ideas: J (position 5) first tracked, I (position 0) later
      "(18,5,8,0),(19,1,8,0);"  // an idea and an app
      "INSERT INTO latest (query_id,at,total,apps,top) VALUES (2,500,1,X'','[]');");
  auto order = check_order(t.db());
  ASSERT_TRUE(order) << debug_text(order.error());
  const std::vector<QueryTurn> want = {
      {4, false, std::nullopt}, {3, false, std::nullopt}, {2, false, 500},
      {8, false, std::nullopt}, {5, true, std::nullopt},  {7, true, std::nullopt},
      {1, true, std::nullopt},
  };
  EXPECT_EQ(*order, want);
}

TEST(CheckOrder, EmptyTablesGiveEmptyLists) {
  testing::TestDb t;
  EXPECT_TRUE(check_order(t.db()).value().empty());
  EXPECT_TRUE(country_status(t.db(), 0).value().empty());
}

class CountryStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','A',0),(2,'idea','B',0);");
    t_.exec(kQueries);
    // us: 1..5, 1 tracked twice; de: 6, 7; fr: 8; gb: 9. Query 3 is not tracked.
    t_.exec(
        "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0),(2,1,0),(1,2,0),"
        "(1,4,0),(1,5,0),(1,6,0),(1,7,0),(2,8,0),(2,9,0);"
        "INSERT INTO latest (query_id,at,total,apps,top) VALUES "
        "(1,900,1,X'','[]'),(2,100,1,X'','[]'),(6,1000,1,X'','[]'),(7,1200,1,X'','[]'),"
        "(9,50,1,X'','[]');"
        "INSERT INTO failures (query_id,at,reason) VALUES (4,950,'x'),(5,10,'x');"
        "INSERT INTO jobs (kind,key,source,payload,priority,created_at,query_id,state) VALUES "
        "('search','search:4','apple_search','{}',0,0,4,'running'),"
        "('search','search:5','apple_search','{}',0,0,5,'queued'),"
        "('hints','hints:9','apple_hints','{}',0,0,9,'queued');");
  }
  testing::TestDb t_;
};

TEST_F(CountryStatusTest, CountsSinceRunStartAndSortsStably) {
  auto status = country_status(t_.db(), 900);
  ASSERT_TRUE(status) << debug_text(status.error());
  // de: all done, nothing waiting; fr and gb: nothing waiting and nothing done (a hints job
  // is no search), in code order; us: more queries, but searches waiting.
  const std::vector<CountryStatus> want = {
      {"de", 2, 0, 2, 0},
      {"fr", 1, 0, 0, 0},
      {"gb", 1, 0, 0, 0},
      {"us", 4, 2, 1, 1},
  };
  EXPECT_EQ(*status, want);
  nlohmann::ordered_json j = want[3];
  EXPECT_EQ(j.dump(), R"({"country":"us","total":4,"waiting":2,"done":1,"failed":1})");
}

TEST_F(CountryStatusTest, SinceZeroCountsEveryTrackedQueryAsDone) {
  // With no run yet, a query never checked counts with the time 0 and so as done.
  auto status = country_status(t_.db(), 0);
  ASSERT_TRUE(status);
  const std::vector<CountryStatus> want = {
      {"de", 2, 0, 2, 0},
      {"fr", 1, 0, 1, 0},
      {"gb", 1, 0, 1, 0},
      {"us", 4, 2, 4, 2},
  };
  EXPECT_EQ(*status, want);
  // Once a run has begun, the never-checked ones are not done.
  status = country_status(t_.db(), 1);
  ASSERT_TRUE(status);
  const auto fr = std::ranges::find(*status, "fr", &CountryStatus::country);
  ASSERT_NE(fr, status->end());
  EXPECT_EQ(*fr, (CountryStatus{"fr", 1, 0, 0, 0}));
}

}  // namespace
}  // namespace quorvix::db
