/*
 * Checks what keyword_detail answers for a query, with or without a product: the last check,
 * difficulty, popularity, the top apps with their parts, and the product's standing in its
 * countries. SetUp stores a fixed set of keywords, queries, apps and products, and the tests add
 * tracked, latest, check, rank and popularity rows by raw SQL where they need them, then read
 * through detail. Rows are named by their fixed ids, and the INSERT statements mostly give values
 * by position, so both have to follow the schema.
 */
#include "db/views/keyword_detail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;

// "habit tracker" is query 1 in us, 2 in de, 3 in fr and 4 in jp on iPhone, 5 in de on iPad.
// Product 1 has the App Store app 1 ("Habit Tracker Pro"); product 2 is an idea.
class KeywordDetailTest : public ::testing::Test {
 protected:
  // Product 1's countries are numbered fr 1, de 2 and us 3, the order expected in the answers. jp
  // is left out, so that a test can track a query outside the product's countries.
  void SetUp() override {
    t.exec(
        "INSERT INTO keywords VALUES (1,'Habit Tracker','habit tracker');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,1,'de','iphone'),(3,1,'fr','iphone'),"
        "(4,1,'jp','iphone'),(5,1,'de','ipad');"
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','101','Habit Tracker Pro',0),"
        "(2,'ios','102','Daily Habits: Tracker',0),(3,'ios','103','Sleep Well',0);"
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0),"
        "(2,'idea','Idea',NULL,0);"
        "INSERT INTO product_countries VALUES (1,'fr',1),(1,'de',2),(1,'us',3),(2,'de',1);");
  }

  void track(std::int64_t id, std::int64_t product, std::int64_t query,
             std::string_view note = "") {
    // The note is put between SQL quotes as it stands, so it must hold no single quote.
    t.exec(fmt::format(
        "INSERT INTO tracked (id,product_id,query_id,note,added_at) VALUES ({},{},{},'{}',0)", id,
        product, query, note));
  }
  // top is the stored JSON list, and difficulty is a fragment of three SQL values, such as
  // 21,9.6,4.0, for the last three columns. A second call for the same query replaces its row,
  // which the failure cases rely on.
  void latest(std::int64_t query, std::int64_t at, std::int64_t total, std::string_view top,
              std::string_view difficulty = "NULL,NULL,NULL") {
    t.exec(fmt::format("INSERT OR REPLACE INTO latest VALUES ({},{},'device',{},x'','{}',{})",
                       query, at, total, top, difficulty));
  }
  // Writes no rank. Ranks are inserted apart, so a check without a rank row stands for an app that
  // was not placed.
  void check(std::int64_t query, std::int64_t day) {
    t.exec(fmt::format("INSERT INTO checks VALUES ({},{},100,NULL,1,x'')", query, day));
  }

  DbResult<KeywordDetail> detail(std::int64_t query, std::optional<std::int64_t> product) {
    return keyword_detail(t.db(), query, product);
  }

  // GoogleTest makes a new fixture object for each test, so rows added by one test are not seen by
  // another.
  TestDb t;
};

TEST_F(KeywordDetailTest, ANeverCheckedQueryWithoutAProduct) {
  // A week row with 1 for us and no popularity value gives None. The 0 for fr in a later test
  // gives NotCovered, and with no week row at all the JSON state is "waiting".
  t.exec("INSERT INTO popularity_weeks VALUES ('us',NULL,'server',1,0)");
  auto d = detail(1, std::nullopt);
  ASSERT_TRUE(d) << debug_text(d.error());
  EXPECT_EQ(d->text, "Habit Tracker");
  EXPECT_EQ(d->country, "us");
  EXPECT_EQ(d->platform, core::Platform::Iphone);
  EXPECT_EQ(d->checked_at, std::nullopt);
  EXPECT_EQ(d->source, std::nullopt);
  EXPECT_EQ(d->total, std::nullopt);
  EXPECT_EQ(d->difficulty, std::nullopt);
  EXPECT_TRUE(d->top.empty());
  EXPECT_TRUE(d->countries.empty());
  EXPECT_EQ(d->note, "");
  EXPECT_EQ(d->tracked_id, std::nullopt);
  EXPECT_EQ(d->popularity.state, PopularityState::None);
  EXPECT_EQ(detail(5, std::nullopt)->platform, core::Platform::Ipad);
}

// The cases fit 1.6 times the base-10 logarithm of ratings plus one, held between 0 and 8: 99
// ratings give 1.6 times 2, or 3.2, while 1,000,000 would give about 9.6 and stops at 8. Missing
// and negative counts give 0.
TEST_F(KeywordDetailTest, RatingsPartFollowsTheLogarithm) {
  struct Case {
    std::optional<std::int64_t> ratings;
    double part;
  } cases[] = {
      {std::nullopt, 0}, {0, 0}, {9, 1.6}, {99, 3.2}, {99'999, 8}, {1'000'000, 8}, {-5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(from_ratings_part(c.ratings), c.part, 1e-12) << c.ratings.value_or(-1);
  }
}

TEST_F(KeywordDetailTest, TheWholeTopListWithEachAppsParts) {
  // An entry holds app id, number of ratings and rating, with null for a value not known. The
  // closing bracket is added in the call to latest.
  std::string top = R"([[2,9,4.5],[3,null,null],[1,1000000,4.9])";
  // With the three entries above these make 50, and app 3 coming again and again shows that
  // entries are not merged by app.
  for (int i = 0; i < 47; ++i) top += ",[3,0,1]";
  latest(1, 1'700'000'000, 321, top + "]", "21,9.6,4.0");
  auto d = detail(1, std::nullopt);
  ASSERT_TRUE(d) << debug_text(d.error());
  EXPECT_EQ(d->checked_at, 1'700'000'000);
  EXPECT_EQ(d->source, "device");
  EXPECT_EQ(d->total, 321);
  EXPECT_EQ(d->difficulty, (Difficulty{21, 9.6, 4.0}));
  ASSERT_EQ(d->top.size(), 50u);
  for (std::size_t i = 0; i < d->top.size(); ++i) EXPECT_EQ(d->top[i].rank, int(i) + 1);

  const TopApp& first = d->top[0];
  EXPECT_EQ(first.app.name, "Daily Habits: Tracker");
  EXPECT_EQ(first.ratings, 9);
  EXPECT_EQ(first.rating, 4.5);
  // The name has "Habits: Tracker" where the keyword has "habit tracker", so the match does not
  // need the exact phrase.
  EXPECT_TRUE(first.in_name);
  EXPECT_EQ(first.from_name, 2.0);
  EXPECT_NEAR(first.from_ratings, 1.6, 1e-12);

  const TopApp& second = d->top[1];
  EXPECT_EQ(second.ratings, std::nullopt);
  EXPECT_EQ(second.rating, std::nullopt);
  EXPECT_FALSE(second.in_name);
  EXPECT_EQ(second.from_name, 0.0);
  EXPECT_EQ(second.from_ratings, 0.0);

  EXPECT_EQ(d->top[2].from_ratings, 8.0);
  // A count of 0 stays 0, unlike the null above, though both add a part of 0.
  EXPECT_EQ(d->top[3].ratings, 0);
  EXPECT_EQ(d->top[3].from_ratings, 0.0);

  // On a const json, operator[] needs the key to exist, so missing values have to be written as
  // null and not left out.
  const nlohmann::json j = *d;
  EXPECT_EQ(j["top"][0]["inName"], true);
  EXPECT_EQ(j["top"][0]["app"]["id"], 2);
  EXPECT_TRUE(j["top"][1]["ratings"].is_null());
  EXPECT_EQ(j["top"][0]["fromName"], 2.0);
  EXPECT_EQ(j["difficulty"]["fromNames"], 4.0);
  EXPECT_EQ(j["platform"], "iphone");
  EXPECT_TRUE(j["trackedId"].is_null());
  EXPECT_EQ(j["popularity"]["state"], "waiting");
}

// With the last part NULL, the stored 21 is not shown by itself either.
TEST_F(KeywordDetailTest, DifficultyNeedsAllThreeParts) {
  latest(1, 0, 1, "[]", "21,9.6,NULL");
  auto d = detail(1, std::nullopt);
  ASSERT_TRUE(d) << debug_text(d.error());
  EXPECT_EQ(d->difficulty, std::nullopt);
}

TEST_F(KeywordDetailTest, CountriesComeInTheProductsOrder) {
  // Tracked in jp (not a product country), de and fr, and de on iPad; not in us.
  track(1, 1, 2, "German note");
  track(2, 1, 3);
  track(3, 1, 4);
  // The same country as row 1 but on iPad, so the list for an iPhone query must leave it out.
  track(4, 1, 5);
  t.exec(
      "INSERT INTO popularity VALUES ('de','habit tracker',40);"
      "INSERT INTO popularity_weeks VALUES ('fr',NULL,'server',0,0)");
  latest(2, 1'700'000'000, 80, "[]", "33,1,1");
  // Query 1 is the us one, which the product does not track here. The other countries of the same
  // keyword still come, while tracked id and note stay empty.
  auto d = detail(1, 1);
  ASSERT_TRUE(d) << debug_text(d.error());
  EXPECT_EQ(d->tracked_id, std::nullopt);
  EXPECT_EQ(d->note, "");
  // jp has no number in the product's countries and comes first, then fr with 1 and de with 2.
  ASSERT_EQ(d->countries.size(), 3u);
  EXPECT_EQ(d->countries[0].country, "jp");
  EXPECT_EQ(d->countries[1].country, "fr");
  EXPECT_EQ(d->countries[2].country, "de");
  EXPECT_EQ(d->countries[1].popularity.state, PopularityState::NotCovered);
  EXPECT_EQ(d->countries[2].popularity, (Popularity{PopularityState::Known, 40}));
  EXPECT_EQ(d->countries[2].difficulty, 33);
  EXPECT_EQ(d->countries[0].difficulty, std::nullopt);

  auto de = detail(2, 1);
  ASSERT_TRUE(de) << debug_text(de.error());
  EXPECT_EQ(de->tracked_id, 1);
  EXPECT_EQ(de->note, "German note");
  EXPECT_EQ(de->popularity.value, 40);
}

TEST_F(KeywordDetailTest, RankPerCountryFollowsTheLastCheckAndTheWatch) {
  const std::int64_t at = 1'700'000'000;
  const std::int64_t day = day_of(at);
  // From this day on, a check without a rank row means that the app was not in the results; an
  // earlier one tells nothing about it.
  t.exec(fmt::format("INSERT INTO watched VALUES (1,{})", day));
  track(1, 1, 1);  // us: ranked 4 on the last check day
  track(2, 1, 2);  // de: checked on the watched day, not placed
  track(3, 1, 3);  // fr: last checked before the watched day, not placed
  track(4, 1, 4);  // jp: never checked
  latest(1, at, 90, "[]");
  check(1, day - 1);
  check(1, day);
  // Rank 2 belongs to the day before; the answer must take 4, from the last check day.
  t.exec(fmt::format("INSERT INTO ranks VALUES (1,1,{},2),(1,1,{},4)", day - 1, day));
  latest(2, at, 70, "[]");
  check(2, day);
  // 86,400 seconds earlier falls on day - 1, before the watch, so fr reads as never checked, where
  // de with a check one day later reads as not in 70 results.
  latest(3, at - 86400, 60, "[]");
  check(3, day - 1);

  auto d = detail(1, 1);
  ASSERT_TRUE(d) << debug_text(d.error());
  std::vector<std::pair<std::string, RankState>> got;
  for (const CountryStanding& c : d->countries) got.emplace_back(c.country, c.rank);
  const std::vector<std::pair<std::string, RankState>> expected = {
      {"jp", RankState::never_checked()},
      {"fr", RankState::never_checked()},
      {"de", RankState::not_in_results(70)},
      {"us", RankState::ranked(4, 90)},
  };
  EXPECT_EQ(got, expected);

  // The same rows for the idea: no App Store app, so nothing is ranked.
  track(5, 2, 1);
  track(6, 2, 2);
  // The checks and ranks above are still stored, so what differs is the product: its own tracked
  // row, 5, must be found for query 1 and not product 1's.
  auto idea = detail(1, 2);
  ASSERT_TRUE(idea) << debug_text(idea.error());
  ASSERT_EQ(idea->countries.size(), 2u);
  for (const CountryStanding& c : idea->countries) {
    EXPECT_EQ(c.rank, RankState::never_checked()) << c.country;
  }
  EXPECT_EQ(idea->tracked_id, 5);
}

TEST_F(KeywordDetailTest, MissingRowsAndBadListsFail) {
  struct Case {
    std::string_view name;
    std::int64_t query;
    std::optional<std::int64_t> product;
    std::string_view top;
    DbErrorKind kind;
  } cases[] = {
      {"no query", 99, std::nullopt, "[]", DbErrorKind::NotFound},
      {"no product", 1, 77, "[]", DbErrorKind::NotFound},
      {"an unknown app", 1, std::nullopt, "[[1,2,3],[555,null,null]]", DbErrorKind::NotFound},
      {"not the stored form", 1, std::nullopt, "[[1,2]]", DbErrorKind::Json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row belongs to query 1 even when 99 is asked for. The first two cases have a valid empty
    // list, so their errors come from the missing query or product.
    latest(1, 0, 1, c.top);
    auto d = detail(c.query, c.product);
    // App 555 fails the whole read although app 1 before it is known, so an unknown entry is not
    // skipped. In the last case two numbers stand where three belong, which counts as a JSON
    // error.
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, c.kind);
  }
}

}  // namespace
}  // namespace quorvix::db
