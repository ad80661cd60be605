/*
 * Checks country_keywords by writing rows with plain SQL and reading the answer back as a struct
 * or as JSON. The fixture seeds the apps and product 1, then each test adds tracked keywords and,
 * where it needs them, a last check per query. The query runs last and the tests compare its rows,
 * the list of apps met in several keywords, the error kinds and the JSON key order.
 */
#include "db/views/country_keywords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;

// Product 1 with its countries; apps 1 to 20 are App Store apps.
class CountryKeywordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string apps;
    for (int id = 1; id <= 20; ++id) {
      // The key is 100 plus the id, so app 2 has the key "102" that the JSON test expects.
      apps += fmt::format("{}({},'ios','{}','App {}',0)", id > 1 ? "," : "", id, 100 + id, id);
    }
    t.exec("INSERT INTO apps (id,store,key,name,seen_at) VALUES " + apps + ";" +
           "INSERT INTO products (id,kind,name,created_at) VALUES (1,'idea','Habits',0);"
           "INSERT INTO product_countries VALUES (1,'us',1),(1,'de',2);");
  }

  // A keyword tracked by product 1; its query and tracked row take the same id.
  void track(std::int64_t id, std::string_view text, std::string_view country = "us",
             std::string_view platform = "iphone", std::optional<std::int64_t> keyword = {}) {
    // Without a keyword id the row's own id serves. Passing one lets two queries share a keyword,
    // and OR IGNORE then keeps the keyword row that is already there.
    const std::int64_t k = keyword.value_or(id);
    t.exec(
        fmt::format("INSERT OR IGNORE INTO keywords VALUES ({0},'{1}','{1}');"
                    "INSERT INTO queries VALUES ({2},{0},'{3}','{4}');"
                    "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES ({2},1,{2},0);",
                    k, text, id, country, platform));
  }
  // A last check whose top list has the apps with their ratings counts (-1 for none).
  void latest(std::int64_t query, std::vector<std::pair<int, int>> top,
              std::string_view difficulty = "NULL") {
    // The closing bracket comes from the INSERT's format string, so an empty top gives "[]".
    // {5,100},{6,-1} becomes [[5,100,4.5],[6,null,4.5]].
    std::string list = "[";
    for (std::size_t i = 0; i < top.size(); ++i) {
      list += fmt::format("{}[{},{},4.5]", i ? "," : "", top[i].first,
                          top[i].second < 0 ? "null" : std::to_string(top[i].second));
    }
    // REPLACE lets a test call this again for the same query to swap its list. The total is ten
    // per listed app, so six apps give 60.
    t.exec(
        fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top,difficulty) "
                    "VALUES ({},0,{},x'','{}]',{})",
                    query, top.size() * 10, list, difficulty));
  }
  DbResult<CountryKeywords> in(std::string_view country = "us") {
    return country_keywords(t.db(), 1, country);
  }
  // Keeps the order of meet, so comparing the ids also checks the ranking.
  static std::vector<std::int64_t> met_ids(const CountryKeywords& k) {
    std::vector<std::int64_t> ids;
    for (const MetApp& m : k.meet) ids.push_back(m.app.id);
    return ids;
  }

  TestDb t;
};

TEST_F(CountryKeywordsTest, AnEmptyCountryStillAnswersTheProduct) {
  // Tracked in "de" only: "us" has nothing to show, yet that is no error, unlike the unknown
  // product 9 below.
  track(1, "habit", "de");
  auto k = in("us");
  ASSERT_TRUE(k) << debug_text(k.error());
  EXPECT_EQ(k->product.id, 1);
  EXPECT_EQ(k->product.name, "Habits");
  EXPECT_TRUE(k->rows.empty());
  EXPECT_TRUE(k->meet.empty());

  auto missing = country_keywords(t.db(), 9, "us");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
}

TEST_F(CountryKeywordsTest, RowsPerTrackedRowWithTheLastCheck) {
  track(1, "habit", "us", "iphone");
  track(2, "habit", "us", "ipad", 1);  // the same keyword on another device
  track(3, "never");
  // The job for query 3 is what makes its row "checking"; the popularity row covers "habit" alone,
  // so "never" stays Waiting.
  t.exec(
      "INSERT INTO jobs (kind,key,source,payload,priority,created_at,query_id) "
      "VALUES ('search','search:3','apple_search','{}',0,0,3);"
      "INSERT INTO popularity VALUES ('us','habit',12)");
  latest(1, {{5, 100}, {6, -1}, {7, 300}, {8, 1}, {9, 2}, {10, 3}}, "44");
  latest(2, {});
  auto k = in();
  ASSERT_TRUE(k) << debug_text(k.error());
  ASSERT_EQ(k->rows.size(), 3u);

  const CountryKeyword& first = k->rows[0];
  EXPECT_EQ(first.tracked_id, 1);
  EXPECT_EQ(first.query_id, 1);
  EXPECT_EQ(first.text, "habit");
  EXPECT_EQ(first.popularity, (Popularity{PopularityState::Known, 12}));
  EXPECT_EQ(first.difficulty, 44);
  EXPECT_EQ(first.total, 60);
  // Six apps were stored but a row carries five, so app 10 is dropped while the total still says
  // 60.
  ASSERT_EQ(first.top.size(), 5u);
  EXPECT_EQ(first.top[0].id, 5);
  EXPECT_EQ(first.top[4].id, 9);
  EXPECT_FALSE(first.checking);

  const CountryKeyword& empty_list = k->rows[1];
  // A check that found nothing gives a total of 0; a keyword without a check gives no total at
  // all. The median is missing in both.
  EXPECT_EQ(empty_list.total, 0);
  EXPECT_EQ(empty_list.median, std::nullopt);
  EXPECT_TRUE(empty_list.top.empty());

  const CountryKeyword& never = k->rows[2];
  EXPECT_EQ(never.difficulty, std::nullopt);
  EXPECT_EQ(never.total, std::nullopt);
  EXPECT_EQ(never.median, std::nullopt);
  EXPECT_TRUE(never.top.empty());
  EXPECT_TRUE(never.checking);
  EXPECT_EQ(never.popularity.state, PopularityState::Waiting);
}

// An even count takes the mean of the middle two, rounded down: 3 and 8 give 5. A missing ratings
// count enters as 0; skipping it would make the first case 20 instead of 15. In the last case all
// twelve entries would give 6, the first ten give 5.
TEST_F(CountryKeywordsTest, MedianOfTheFirstTenRatingsCounts) {
  struct Case {
    std::vector<std::pair<int, int>> top;
    std::int64_t median;
  } cases[] = {
      {{{1, 10}, {2, -1}, {3, 30}, {4, 20}}, 15},  // 0, 10, 20, 30
      {{{1, 3}, {2, 8}}, 5},
      {{{1, 7}, {2, 2}, {3, 9}}, 7},
      {{{1, 4}}, 4},
      // Only the first ten count: the eleventh and twelfth would move the median.
      {{{1, 1},
        {2, 2},
        {3, 3},
        {4, 4},
        {5, 5},
        {6, 6},
        {7, 7},
        {8, 8},
        {9, 9},
        {10, 10},
        {11, 1000},
        {12, 1000}},
       5},
  };
  track(1, "habit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.median);
    latest(1, c.top);
    auto k = in();
    ASSERT_TRUE(k) << debug_text(k.error());
    EXPECT_EQ(k->rows[0].median, c.median);
  }
}

TEST_F(CountryKeywordsTest, MeetListsAppsMetInSeveralKeywords) {
  track(1, "a");
  track(2, "b");
  track(3, "c");
  // 2 and 3 stand in all three (3 with more ratings); 4 in two; 5 in one.
  latest(1, {{2, 10}, {3, 50}, {4, 1}, {5, 9}});
  // App 3 has no ratings count in this list but 50 in the others, and 50 must survive in the
  // result.
  latest(2, {{3, -1}, {2, 10}, {4, 1}});
  latest(3, {{2, -1}, {3, 50}});
  auto k = in();
  ASSERT_TRUE(k) << debug_text(k.error());
  // More keywords come first, then more ratings. App 5 stands in one of three lists and is left
  // out.
  EXPECT_EQ(met_ids(*k), (std::vector<std::int64_t>{3, 2, 4}));
  EXPECT_EQ(k->meet[0].keywords, 3);
  EXPECT_EQ(k->meet[0].ratings, 50);
  EXPECT_EQ(k->meet[2].keywords, 2);

  // Equal counts and ratings: the smaller id first.
  latest(3, {{2, 50}, {3, 50}});
  // App 2 now reaches 50 through the third list alone, which ties it with app 3.
  k = in();
  ASSERT_TRUE(k);
  EXPECT_EQ(met_ids(*k), (std::vector<std::int64_t>{2, 3, 4}));

  // With only two keywords, an app met once counts too.
  t.exec("DELETE FROM tracked WHERE id=3");
  k = in();
  ASSERT_TRUE(k);
  // The third check is still stored but no longer tracked, so app 2 falls back to 10 ratings and
  // behind app 3. App 5 has more ratings than app 4, yet fewer keywords put it last.
  EXPECT_EQ(met_ids(*k), (std::vector<std::int64_t>{3, 2, 4, 5}));
  EXPECT_EQ(k->meet[3].keywords, 1);
}

TEST_F(CountryKeywordsTest, MeetTakesTheFirstSix) {
  track(1, "a");
  track(2, "b");
  track(3, "c");
  std::vector<std::pair<int, int>> top;
  for (int app = 1; app <= 9; ++app) top.emplace_back(app, app * 10);
  latest(1, top);
  latest(2, top);
  // A third keyword keeps the rule of at least two lists in force, so app 11 does not qualify and
  // the nine others compete by ratings for six places.
  latest(3, {{11, -1}});
  auto k = in();
  ASSERT_TRUE(k) << debug_text(k.error());
  EXPECT_EQ(met_ids(*k), (std::vector<std::int64_t>{9, 8, 7, 6, 5, 4}));
}

TEST_F(CountryKeywordsTest, BadListsAndUnknownAppsFail) {
  track(1, "a");
  // The entry has two elements where the other lists have three; one such entry fails the whole
  // call.
  t.exec("INSERT INTO latest (query_id,at,total,apps,top) VALUES (1,0,1,x'','[[1,2]]')");
  auto k = in();
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().kind, DbErrorKind::Json);

  // Replaces the malformed list with a well-formed one whose app 555 is not among the seeded 1 to
  // 20.
  latest(1, {{1, 1}, {555, 2}});
  k = in();
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().kind, DbErrorKind::NotFound);
}

TEST_F(CountryKeywordsTest, JsonKeysComeInTheirOrder) {
  track(1, "habit");
  latest(1, {{2, 10}});
  auto k = in();
  ASSERT_TRUE(k) << debug_text(k.error());
  // The whole text is compared, so a renamed, moved or added key fails here. A waiting popularity
  // writes its state and no value.
  EXPECT_EQ(nlohmann::ordered_json(k->rows[0]).dump(),
            R"({"trackedId":1,"queryId":1,"text":"habit","popularity":{"state":"waiting"},)"
            R"("difficulty":null,"total":10,"median":10,"top":[{"category":null,"developer":"",)"
            R"("icon":null,"id":2,"key":"102","name":"App 2","store":"ios"}],"checking":false})");
  // Only the ends are compared, which leaves the app object's own keys out of this check.
  EXPECT_EQ(nlohmann::ordered_json(k->meet[0]).dump().substr(0, 7), R"({"app":)");
  EXPECT_TRUE(nlohmann::ordered_json(k->meet[0]).dump().ends_with(R"("ratings":10,"keywords":1})"));
}

}  // namespace
}  // namespace quorvix::db
