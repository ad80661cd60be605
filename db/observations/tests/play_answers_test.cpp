#include "db/observations/play_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kAt = 1'700'000'000;

std::vector<PlayHit> hits(std::initializer_list<std::string_view> packages) {
  std::vector<PlayHit> out;
  for (std::string_view p : packages)
    out.push_back({std::string(p), fmt::format("Name of {}", p), "Dev", 4.5});
  return out;
}

// An answer of `size` hits with the given packages at their 1-based places, fillers between.
std::vector<PlayHit> placed(std::size_t size,
                            std::initializer_list<std::pair<std::size_t, std::string_view>> at) {
  std::vector<PlayHit> h;
  for (std::size_t i = 0; i < size; ++i) h.push_back({fmt::format("com.filler{}", i), "F", "", {}});
  for (auto [place, package] : at) h[place - 1].package = package;
  return h;
}

// Product 1 tracks query 1 with its own Play app and two rivals'; product 2 has a Play app
// and tracks nothing.
class PlayAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.exec(
        "INSERT INTO keywords VALUES (1,'notes','notes'),(2,'todo','todo');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,2,'us','iphone');"
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (10,'play','com.own','Own',0),"
        "(11,'play','com.rival','Rival',0),(12,'play','com.gone','Gone',0),"
        "(13,'play','com.new','New',0),(14,'play','com.other','Other',0);"
        "INSERT INTO products (id,kind,name,play_app,created_at) VALUES (1,'app','Own',10,0),"
        "(2,'app','Other',14,0);"
        "INSERT INTO rivals (product_id,name,play_app,created_at) VALUES (1,'R',11,0),(1,'G',12,0),"
        "(1,'N',13,0);"
        "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0);");
  }

  std::vector<PlayRankChange> record(std::int64_t at, const std::vector<PlayHit>& h,
                                     std::string_view source = "device", std::int64_t query = 1) {
    auto changes = record_play_search(t_.db(), query, at, source, h);
    EXPECT_TRUE(changes) << debug_text(changes.error());
    auto out = changes.value_or(std::vector<PlayRankChange>{});
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.app_id < b.app_id; });
    return out;
  }

  std::int64_t scalar(const std::string& sql) {
    return t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }

  std::vector<PlayAnswers> answers(std::int64_t app, std::vector<std::int64_t> queries) {
    auto a = play_answers(t_.db(), app, queries);
    EXPECT_TRUE(a) << debug_text(a.error());
    return a.value_or(std::vector<PlayAnswers>{});
  }

  testing::TestDb t_;
};

TEST_F(PlayAnswersTest, ListsMovesOfOwnAndRivalAppsAfterTheFirstAnswer) {
  const auto first =
      placed(8, {{3, "com.own"}, {2, "com.rival"}, {6, "com.gone"}, {1, "com.other"}});
  EXPECT_TRUE(record(kAt, first).empty());  // nothing to compare with yet

  // Own stays at 3; the rival moves 2 -> 5; one rival is gone, one is new at 7; the app of a
  // product that does not track the query is never listed.
  const auto second =
      placed(8, {{3, "com.own"}, {5, "com.rival"}, {7, "com.new"}, {2, "com.other"}});
  auto changes = record(kAt + 60, second);
  EXPECT_EQ(changes, (std::vector<PlayRankChange>{
                         {11, 5, 2}, {12, std::nullopt, 6}, {13, 7, std::nullopt}}));

  // An answer without hits: every app found before is gone.
  changes = record(kAt + 120, {});
  EXPECT_EQ(changes, (std::vector<PlayRankChange>{
                         {10, std::nullopt, 3}, {11, std::nullopt, 5}, {13, std::nullopt, 7}}));
  EXPECT_EQ(scalar(fmt::format("SELECT total FROM play_lists WHERE at={}", kAt + 120)), 0);
  auto list = t_->read([](Connection& c) {
    return c.query_one<std::string>("SELECT apps FROM play_lists ORDER BY at DESC LIMIT 1");
  });
  EXPECT_EQ(list.value(), "[]");
}

TEST_F(PlayAnswersTest, SavesAppsOnlyFromOwnSearches) {
  record(kAt, hits({"com.a", "com.b"}));
  EXPECT_EQ(scalar("SELECT count(*) FROM apps WHERE key IN ('com.a','com.b') AND store='play'"), 2);
  EXPECT_EQ(scalar("SELECT seen_at FROM apps WHERE key='com.a'"), kAt);
  record(kAt + 60, {{"com.unknown", "", "", {}}}, "shared");
  EXPECT_EQ(scalar("SELECT count(*) FROM apps WHERE key='com.unknown'"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM play_lists"), 2);
  auto row = t_->read([&](Connection& c) {
    return c.query_one<std::string, std::int64_t, std::string>(
        fmt::format("SELECT source,total,apps FROM play_lists WHERE at={}", kAt + 60));
  });
  EXPECT_EQ(row.value(), (std::tuple<std::string, std::int64_t, std::string>{
                             "shared", 1, R"(["com.unknown"])"}));
}

TEST_F(PlayAnswersTest, AnUnreadableStoredListCountsAsEmpty) {
  t_.exec(fmt::format("INSERT INTO play_lists VALUES (1,{},'device',2,'not json')", kAt));
  auto changes = record(kAt + 60, placed(2, {{2, "com.own"}}));
  EXPECT_EQ(changes, (std::vector<PlayRankChange>{{10, 2, std::nullopt}}));
  t_.exec(fmt::format("UPDATE play_lists SET apps='[\"com.own\",1]' WHERE at={}", kAt + 60));
  auto a = answers(10, {1});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].rank, std::nullopt);
  EXPECT_EQ(a[0].total, 2);
}

TEST_F(PlayAnswersTest, AnswersPlacesAndFreshFailures) {
  // Query 1: two answers, the app only in the older; then a failure after the newest.
  record(kAt, placed(4, {{4, "com.own"}}));
  record(kAt + 60, hits({"com.a", "com.b"}));
  ASSERT_TRUE(record_play_failure(t_.db(), 1, "Google Play did not answer.", kAt + 120));
  // Query 2: a failure that an answer overtook.
  ASSERT_TRUE(record_play_failure(t_.db(), 2, "Old failure.", kAt));
  t_.exec(fmt::format("INSERT INTO play_lists VALUES (2,{},'device',1,'[\"com.own\"]')", kAt + 1));
  // Query 3 does not exist: no answers, no failure.
  auto a = answers(10, {1, 2, 3});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], (PlayAnswers{1, std::nullopt, 2, kAt + 60, 4, "Google Play did not answer."}));
  EXPECT_EQ(a[1], (PlayAnswers{2, 1, 1, kAt + 1, std::nullopt, std::nullopt}));
  EXPECT_EQ(a[2], (PlayAnswers{3, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}));

  // A failure of a query without answers is reported; an answer clears it.
  t_.exec("DELETE FROM play_lists WHERE query_id=2");
  a = answers(10, {2});
  EXPECT_EQ(a[0], (PlayAnswers{2, std::nullopt, 0, std::nullopt, std::nullopt, "Old failure."}));
  record(kAt + 200, {}, "device", 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM play_failures WHERE query_id=2"), 0);

  // A failure at the very time of the newest answer is not older than it.
  ASSERT_TRUE(record_play_failure(t_.db(), 2, "Same second.", kAt + 200));
  EXPECT_EQ(answers(10, {2})[0].failure, "Same second.");
}

TEST_F(PlayAnswersTest, AMissingAppIsNotFound) {
  auto a = play_answers(t_.db(), 999, std::vector<std::int64_t>{1});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind, DbErrorKind::NotFound);
}

TEST_F(PlayAnswersTest, LastCheckIsTheNewestAnswer) {
  EXPECT_EQ(last_play_check(t_.db(), 1).value(), std::nullopt);
  record(kAt + 60, {});
  record(kAt, {});
  ASSERT_TRUE(record_play_failure(t_.db(), 1, "x", kAt + 500));
  EXPECT_EQ(last_play_check(t_.db(), 1).value(), kAt + 60);
}

}  // namespace
}  // namespace quorvix::db
