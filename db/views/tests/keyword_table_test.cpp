/*
 * Pins down what each row of keyword_table shows, and which rows, apps and tags come with it.
 * Small helpers or direct SQL write the raw checks, ranks, last answers, failures and watches, and
 * a test reads the finished table through table or row_of. Days are counted back from the fixed
 * kNow, and the line of a row covers the 30 days ending there. A read must show what was written
 * up to then, so several tests write, read, change a row and read again.
 */
#include "db/views/keyword_table.h"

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
using Slot = std::optional<std::int64_t>;
using core::Platform;

// 2024-05-31 at noon UTC.
constexpr std::int64_t kNow = 1'717'156'800;

// Product 1 is an app product with the App Store app 1; product 2 an idea without one.
// Apps 1 to 12 are App Store apps with the keys "101" to "112".
class KeywordTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    today = day_of(kNow);
    std::string apps;
    for (int id = 1; id <= 12; ++id) {
      apps += fmt::format("{}({},'ios','{}','App {}',0)", id > 1 ? "," : "", id, 100 + id, id);
    }
    t.exec("INSERT INTO apps (id,store,key,name,seen_at) VALUES " + apps + ";" +
           "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES "
           "(1,'app','Habits',1,0),(2,'idea','Idea',NULL,0);");
  }

  // A keyword with its query, tracked by the product; the ids follow the keyword's id.
  void track(std::int64_t id, std::string_view text, std::string_view country = "us",
             std::string_view platform = "iphone", std::int64_t product = 1) {
    // One id serves as keyword, query and tracked id, so a row can be found by it. The text is
    // stored twice, as shown and as the form by which reach and popularity are matched. It is
    // pasted in unescaped, so it may hold no single quote.
    t.exec(
        fmt::format("INSERT OR IGNORE INTO keywords VALUES ({0},'{1}','{1}');"
                    "INSERT INTO queries VALUES ({0},{0},'{2}','{3}');"
                    "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) "
                    "VALUES ({0},{4},{0},'',0,'you');",
                    id, text, country, platform, product));
  }
  // Gives the same time of day as kNow on another day: yesterday is kNow - 86400, and today is
  // kNow itself. Failures and last answers made this way are ordered by their days.
  std::int64_t at_day(std::int64_t day) const { return kNow - (today - day) * 86400; }
  void check(std::int64_t query, std::int64_t day, std::int64_t total = 200) {
    t.exec(fmt::format("INSERT INTO checks VALUES ({},{},{},NULL,1,x'')", query, day, total));
  }
  void rank(std::int64_t query, std::int64_t day, std::int64_t place, std::int64_t app = 1) {
    t.exec(fmt::format("INSERT INTO ranks VALUES ({},{},{},{})", query, app, day, place));
  }
  // Replaces the query's row, so a test can call it again with another answer. top is JSON text,
  // while difficulty is three SQL values pasted in as written, so NULL stands without quotes.
  void latest(std::int64_t query, std::int64_t day, std::int64_t total = 200,
              std::string_view top = "[]", std::string_view difficulty = "NULL,NULL,NULL") {
    t.exec(fmt::format("INSERT OR REPLACE INTO latest VALUES ({},{},'device',{},x'','{}',{})",
                       query, at_day(day), total, top, difficulty));
  }
  void watch(std::int64_t since, std::int64_t app = 1) {
    t.exec(fmt::format("INSERT INTO watched VALUES ({},{})", app, since));
  }

  DbResult<KeywordTable> table(std::optional<std::string_view> country = std::nullopt,
                               Platform platform = Platform::Iphone, std::int64_t product = 1) {
    return keyword_table(t.db(), product, country, platform, kNow);
  }
  // Reads the whole table again on each call, so it shows what was written since the last one. A
  // missing row is recorded as a failure and an empty row returned, so the caller runs on to its
  // own checks.
  KeywordRow row_of(std::int64_t tracked_id, std::int64_t product = 1) {
    auto got = table(std::nullopt, Platform::Iphone, product);
    EXPECT_TRUE(got) << debug_text(got.error());
    if (got) {
      for (KeywordRow& row : got->rows) {
        if (row.id == tracked_id) return row;
      }
    }
    ADD_FAILURE() << "no row " << tracked_id;
    return {};
  }

  TestDb t;
  std::int64_t today = 0;
};

// The day of the last answer decides the state. A rank on that day gives ranked; without one it is
// "not in the results" if the app was watched by then, and "never checked" if it was not. A
// failure newer than the last answer turns the state to failed and keeps the last place.
TEST_F(KeywordTableTest, RankStatesFollowTheLastCheckTheWatchAndFailures) {
  watch(today - 10);
  // 1: ranked today. 2: not in today's results. 3: ranked 4, then a failure.
  // 4: a failure older than the last result. 5: never checked.
  // 6: last checked before the watched day, no rank stored. 7: the same with a back-filled rank.
  // 8: last check 40 days ago with a rank; 9: 40 days ago without one (watched then? no).
  for (int id = 1; id <= 9; ++id) track(id, fmt::format("kw{}", id));
  check(1, today);
  rank(1, today, 7);
  latest(1, today, 150);
  check(2, today);
  latest(2, today, 120);
  check(3, today - 1);
  rank(3, today - 1, 4);
  latest(3, today - 1, 90);
  t.exec(
      fmt::format("INSERT INTO failures VALUES (3,{},'the store did not answer')", at_day(today)));
  check(4, today);
  rank(4, today, 2);
  latest(4, today, 80);
  t.exec(fmt::format("INSERT INTO failures VALUES (4,{},'old failure')", at_day(today - 3)));
  check(6, today - 12);
  latest(6, today - 12);
  check(7, today - 12);
  rank(7, today - 12, 3);
  latest(7, today - 12, 60);
  // No checks row is written for 8 and 9. The day comes from the last answer, so the rank of 40
  // days ago still counts.
  rank(8, today - 40, 5);
  latest(8, today - 40, 70);
  latest(9, today - 40, 70);

  struct Case {
    std::int64_t id;
    RankState rank;
    std::optional<std::string> failure;
  } cases[] = {
      {1, RankState::ranked(7, 150), std::nullopt},
      {2, RankState::not_in_results(120), std::nullopt},
      {3, RankState::failed(4), "the store did not answer"},
      {4, RankState::ranked(2, 80), std::nullopt},
      {5, RankState::never_checked(), std::nullopt},
      {6, RankState::never_checked(), std::nullopt},
      {7, RankState::ranked(3, 60), std::nullopt},
      {8, RankState::ranked(5, 70), std::nullopt},
      {9, RankState::never_checked(), std::nullopt},
  };
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  ASSERT_EQ(got->rows.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const KeywordRow& row = got->rows[static_cast<std::size_t>(c.id - 1)];
    EXPECT_EQ(row.rank, c.rank);
    EXPECT_EQ(row.failure, c.failure);
  }
  // A failure keeps the last successful check's figures.
  EXPECT_EQ(got->rows[2].total, 90);
  EXPECT_EQ(got->rows[2].checked_at, at_day(today - 1));
  // Never checked: no figures at all.
  const KeywordRow& never = got->rows[4];
  EXPECT_EQ(never.total, std::nullopt);
  EXPECT_EQ(never.checked_at, std::nullopt);
  EXPECT_EQ(never.source, std::nullopt);
  EXPECT_TRUE(never.top.empty());
  EXPECT_TRUE(never.trend.empty());
  EXPECT_EQ(never.difficulty, std::nullopt);
  // Last checked outside the window: no line and no change.
  EXPECT_TRUE(got->rows[7].trend.empty());
  EXPECT_EQ(got->rows[7].change, std::nullopt);

  // Once the watch covers the old check day, no rank there means "not in the results".
  t.exec(fmt::format("UPDATE watched SET since={}", today - 50));
  // The watch now starts 50 days back and so takes in both old answers, 40 and 12 days ago,
  // without any new check.
  EXPECT_EQ(row_of(9).rank, RankState::not_in_results(70));
  EXPECT_EQ(row_of(6).rank, RankState::not_in_results(200));

  // A failure without any result: failed with no last place.
  t.exec(fmt::format("INSERT INTO failures VALUES (5,{},'offline')", at_day(today)));
  EXPECT_EQ(row_of(5).rank, RankState::failed(std::nullopt));
}

// The change is the earlier place minus the later one, so a climb is positive: 12 to 9 gives 3,
// and 3 to 8 gives -5. If either check has no rank there is nothing to subtract, and the change
// stays empty instead of counting as 0.
TEST_F(KeywordTableTest, ChangeNeedsBothChecksRanked) {
  watch(today - 60);
  struct Case {
    std::optional<std::int64_t> yesterday, now;
    std::optional<std::int32_t> change;
  } cases[] = {
      {12, 9, 3},
      {9, std::nullopt, std::nullopt},
      {std::nullopt, 9, std::nullopt},
      {3, 8, -5},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    track(id, fmt::format("kw{}", id));
    check(id, today - 1);
    if (c.yesterday) rank(id, today - 1, *c.yesterday);
    check(id, today);
    if (c.now) rank(id, today, *c.now);
    latest(id, today);
  }
  // Checked once only in the window: no change.
  track(++id, "once");
  // 35 days back is outside the 30 days, so this 20 is not taken as the earlier place and does not
  // give a change of 16.
  check(id, today - 35);
  rank(id, today - 35, 20);
  check(id, today);
  rank(id, today, 4);
  latest(id, today);

  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got->rows[i].change, cases[i].change);
  }
  EXPECT_EQ(got->rows.back().change, std::nullopt);
  EXPECT_EQ(got->rows.back().rank, RankState::ranked(4, 200));
}

// Slot 0 is today - 29 and slot 29 is today, so a day d days back sits at 29 - d, and the rank of
// two days ago is in slot 27. With the watch starting today, the earlier checks without a rank
// stay empty and only today's becomes 0.
TEST_F(KeywordTableTest, TrendIsEmptyBeforeTheWatchedDayAndZeroFromIt) {
  watch(today);
  track(1, "habit");
  check(1, today - 29);  // the first day of the window
  check(1, today - 2);   // before the watch, a back-filled rank
  rank(1, today - 2, 6);
  check(1, today - 1);   // before the watch, nothing stored
  check(1, today);       // watched, not in the results
  check(1, today - 30);  // outside the window
  rank(1, today - 30, 1);
  latest(1, today);

  auto row = row_of(1);
  DaySlots expected(30);
  expected[27] = 6;
  expected[29] = 0;
  EXPECT_EQ(row.trend, expected);
  EXPECT_EQ(row.rank, RankState::not_in_results(200));

  // Yesterday's rank turns the change on when both are ranked.
  rank(1, today, 2);
  row = row_of(1);
  EXPECT_EQ(row.trend[29], 2);
  EXPECT_EQ(row.change, std::nullopt);  // yesterday had no rank
  rank(1, today - 1, 5);
  EXPECT_EQ(row_of(1).change, 3);
}

// Each row's line and change come from its own query's checks and ranks, for the queries
// of the filter only, also when the tracked ids run against the query ids.
TEST_F(KeywordTableTest, TrendsFollowEachQueryOfTheFilter) {
  watch(today - 60);
  // Query 10 is tracked as 3 and query 12 as 1. Rows come by tracked id, so query 11 stands before
  // query 10, and mixing up the two kinds of id would give a row another query's line.
  t.exec(
      "INSERT INTO keywords VALUES (1,'habit','habit'),(2,'sleep','sleep'),(3,'focus','focus');"
      "INSERT INTO queries VALUES (10,1,'us','iphone'),(11,2,'de','iphone'),(12,3,'us','ipad');"
      "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES (3,1,10,0),(2,1,11,0),"
      "(1,1,12,0)");
  check(10, today - 1);
  rank(10, today - 1, 5);
  check(10, today);
  rank(10, today, 3);
  // The earlier check of query 11 has no rank, so it shows as 0 and leaves the change empty, while
  // query 10 goes from 5 to 3 and changes by 2.
  check(11, today - 2);
  check(11, today);
  rank(11, today, 7);
  check(12, today);
  rank(12, today, 1);
  for (std::int64_t query : {10, 11, 12}) latest(query, today);

  auto slots = [](std::initializer_list<std::pair<std::size_t, std::int64_t>> set) {
    DaySlots line(30);
    for (auto [index, value] : set) line[index] = value;
    return line;
  };
  auto all = table(std::nullopt, Platform::Iphone);
  ASSERT_TRUE(all) << debug_text(all.error());
  ASSERT_EQ(all->rows.size(), 2u);
  EXPECT_EQ(all->rows[0].query_id, 11);
  EXPECT_EQ(all->rows[0].trend, slots({{27, 0}, {29, 7}}));
  EXPECT_EQ(all->rows[0].change, std::nullopt);
  EXPECT_EQ(all->rows[1].query_id, 10);
  EXPECT_EQ(all->rows[1].trend, slots({{28, 5}, {29, 3}}));
  EXPECT_EQ(all->rows[1].change, 2);

  auto us = table("us", Platform::Iphone);
  ASSERT_TRUE(us) << debug_text(us.error());
  ASSERT_EQ(us->rows.size(), 1u);
  EXPECT_EQ(us->rows[0].trend, slots({{28, 5}, {29, 3}}));
  auto ipad = table("us", Platform::Ipad);
  ASSERT_TRUE(ipad) << debug_text(ipad.error());
  ASSERT_EQ(ipad->rows.size(), 1u);
  EXPECT_EQ(ipad->rows[0].trend, slots({{29, 1}}));
  EXPECT_EQ(ipad->rows[0].rank, RankState::ranked(1, 200));
}

// The ranks stored for query 1 are those of app 1, which belongs to the other product. Product 2
// has no app to rank, so its state is "never checked" with no line and no change, while figures of
// the query itself, such as the total, are still shown. A newer failure shows too, with no last
// place.
TEST_F(KeywordTableTest, WithoutAnAppStoreAppNothingIsRanked) {
  track(1, "habit", "us", "iphone", 2);
  track(2, "sleep", "us", "iphone", 2);
  for (std::int64_t d = 0; d < 30; ++d) check(1, today - d);
  rank(1, today, 1);
  rank(1, today - 1, 2);
  latest(1, today);
  check(2, today);
  latest(2, today - 1);
  t.exec(fmt::format("INSERT INTO failures VALUES (2,{},'slowed')", at_day(today)));

  auto got = table(std::nullopt, Platform::Iphone, 2);
  ASSERT_TRUE(got) << debug_text(got.error());
  ASSERT_EQ(got->rows.size(), 2u);
  EXPECT_EQ(got->rows[0].rank, RankState::never_checked());
  EXPECT_EQ(got->rows[0].change, std::nullopt);
  EXPECT_TRUE(got->rows[0].trend.empty());
  EXPECT_EQ(got->rows[0].total, 200);
  EXPECT_EQ(got->rows[1].rank, RankState::failed(std::nullopt));
}

// Difficulty needs all three parts: with one NULL the whole value is absent. A row takes the first
// five ids of its top list, and the table collects one record per distinct id. So 7 in sixth
// position brings no record, and 999, which has no apps row, stays in the row's list but not among
// the apps.
TEST_F(KeywordTableTest, DifficultyTopAppsAndTheirRecords) {
  track(1, "all three");
  track(2, "two of three");
  track(3, "fifty");
  latest(1, today, 200, "[[9,100,4.5],[10,null,null]]", "42,12.5,4.0");
  latest(2, today, 200, "[[10, 5, 3]]", "42,12.5,NULL");
  // Entries 3 and 999: 999 has no apps row.
  latest(3, today, 200, "[[3,1,1.0],[999,null,null],[4,2,2],[5,3,3],[6,4,4],[7,5,5]]");

  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  EXPECT_EQ(got->rows[0].difficulty, (Difficulty{42, 12.5, 4.0}));
  EXPECT_EQ(got->rows[1].difficulty, std::nullopt);
  EXPECT_EQ(got->rows[0].top, (std::vector<std::int64_t>{9, 10}));
  EXPECT_EQ(got->rows[2].top, (std::vector<std::int64_t>{3, 999, 4, 5, 6}));

  std::vector<std::int64_t> ids;
  for (const auto& [id, app] : got->apps) {
    ids.push_back(id);
    EXPECT_EQ(app.id, id);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 5, 6, 9, 10}));  // 7 is sixth, 999 unknown

  // In JSON the apps are named by their decimal ids, in byte order: "10" before "9".
  const std::string text = nlohmann::json(*got).dump();
  const auto apps_at = text.find(R"("apps":{)");
  ASSERT_NE(apps_at, std::string::npos);
  EXPECT_LT(text.find(R"("10":)", apps_at), text.find(R"("9":)", apps_at));
}

TEST_F(KeywordTableTest, FiftyTopEntriesGiveFiveIds) {
  track(1, "fifty");
  std::string fifty = "[";
  // The ids run from 1 to 12 and start again, so each app occurs several times in the list; only
  // the first five entries count, and they bring five records.
  for (int i = 0; i < 50; ++i) fifty += fmt::format("{}[{},{},4.1]", i ? "," : "", 1 + i % 12, i);
  latest(1, today, 200, fifty + "]");
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  EXPECT_EQ(got->rows[0].top, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(got->apps.size(), 5u);
}

// One unreadable list makes the whole table fail rather than leaving out that row. Each entry must
// be exactly three values with a whole number first, and the text must be strict JSON: a leading
// zero, a bare minus, a trailing comma or anything but blanks after the closing bracket is
// refused.
TEST_F(KeywordTableTest, ATopListOfAnotherShapeFailsTheTable) {
  track(1, "habit");
  for (std::string_view bad :
       {"", "{}", "[1]", "[[1,2]]", "[[1,2,3,4]]", "[[1.5,2,3]]", "[[1,\"2\",3]]", "[[1,2,3]",
        "[[1,2,3]] x", "[[1,2,3],]", "[[1,nul,3]]", "[[01,2,3]]", "[[1,2,-]]", "[[1,2,3.]]"}) {
    SCOPED_TRACE(bad);
    latest(1, today, 200, bad);
    auto got = table();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, DbErrorKind::Json);
  }
  // Accepted are blanks between the tokens, null in the second and third place, a negative number
  // and an exponent.
  for (std::string_view good :
       {" [ ] ", "[ [ 1 , null , null ] ]", "[[1,-2,4.5e0]]", "[[1,2,3],[4,5,0.25]]\n"}) {
    SCOPED_TRACE(good);
    latest(1, today, 200, good);
    EXPECT_TRUE(table());
  }
  // Another storage class than text is the SQL type error.
  t.exec("UPDATE latest SET top=x'5b5d'");
  auto got = table();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, DbErrorKind::Sql);
}

// Only the two newest days count, whatever the order of insertion. The result holds both figures
// of the newest day, the first figure of the record before it, and the newest day itself: for
// 'three' that is 3 and 1 from day 12, 4 from day 11, and 12. Day 10 is not used.
TEST_F(KeywordTableTest, SuggestedComesFromTheTwoNewestReachRecords) {
  track(1, "three", "us");
  track(2, "one", "us");
  track(3, "newest not suggested", "us");
  track(4, "elsewhere", "de");
  t.exec(
      "INSERT INTO reach VALUES ('us','three',10,5,2),('us','three',12,3,1),('us','three',11,4,"
      "NULL),('us','one',5,2,1),('us','newest not suggested',7,2,3),('us','newest not "
      "suggested',8,NULL,NULL),('us','elsewhere',8,1,1)");
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  EXPECT_EQ(got->rows[0].suggested, (Suggested{3, 1, 4, 12}));
  EXPECT_EQ(got->rows[1].suggested, (Suggested{2, 1, std::nullopt, 5}));
  EXPECT_EQ(got->rows[2].suggested, (Suggested{std::nullopt, std::nullopt, 2, 8}));
  EXPECT_EQ(got->rows[3].suggested, std::nullopt);  // the record is of another country
}

// A stored value wins. Without one, the country's popularity_weeks row decides: the 1 for us gives
// "none", the 0 for de gives "not covered", and no row at all, as for fr, gives "waiting".
TEST_F(KeywordTableTest, PopularityFollowsTheListAndItsCoverage) {
  track(1, "known", "us");
  track(2, "missing", "us");
  track(3, "uncovered", "de");
  track(4, "waiting", "fr");
  t.exec(
      "INSERT INTO popularity VALUES ('us','known',55),('de','other',3);"
      "INSERT INTO popularity_weeks VALUES ('us','2024-W21','server',1,0),"
      "('de',NULL,'server',0,0)");
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  EXPECT_EQ(got->rows[0].popularity, (Popularity{PopularityState::Known, 55}));
  EXPECT_EQ(got->rows[1].popularity.state, PopularityState::None);
  EXPECT_EQ(got->rows[2].popularity.state, PopularityState::NotCovered);
  EXPECT_EQ(got->rows[3].popularity.state, PopularityState::Waiting);
}

// Tags sort without regard to case; plain byte order would give Beta, Zeta, alpha. Tag 4 is joined
// to keyword 1 but belongs to product 2, so it appears neither in the row nor in the table's list.
// Of the two translations the English one is shown.
TEST_F(KeywordTableTest, TagsTranslationNoteAndJobs) {
  track(1, "habit");
  track(2, "sleep");
  t.exec(
      "INSERT INTO tags VALUES (1,1,'Zeta'),(2,1,'alpha'),(3,1,'Beta'),(4,2,'Other');"
      "INSERT INTO keyword_tags VALUES (1,1),(2,1),(3,1),(4,1),(3,2);"
      "INSERT INTO translations VALUES (1,'en','habit (en)','deepl'),(1,'de','Gewohnheit','x');"
      "UPDATE tracked SET note='my note',added_by='Aide' WHERE id=1;"
      "INSERT INTO jobs (kind,key,source,payload,priority,state,created_at,query_id) "
      "VALUES ('search','search:1','apple_search','{}',1,'running',0,1)");
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  EXPECT_EQ(got->rows[0].tags, (std::vector<std::int64_t>{2, 3, 1}));  // alpha, Beta, Zeta
  EXPECT_EQ(got->rows[1].tags, (std::vector<std::int64_t>{3}));
  EXPECT_EQ(got->rows[0].translation, "habit (en)");
  EXPECT_EQ(got->rows[1].translation, std::nullopt);
  EXPECT_EQ(got->rows[0].note, "my note");
  EXPECT_EQ(got->rows[0].added_by, "Aide");
  EXPECT_TRUE(got->rows[0].checking);
  EXPECT_FALSE(got->rows[1].checking);
  ASSERT_EQ(got->tags.size(), 3u);
  EXPECT_EQ(got->tags[0].name, "alpha");
  EXPECT_EQ(got->tags[2].name, "Zeta");
}

TEST_F(KeywordTableTest, FiltersByCountryAndDevice) {
  track(1, "a", "us");
  track(2, "b", "de");
  track(3, "c", "us", "ipad");
  track(4, "d", "fr");
  track(5, "e", "us", "iphone", 2);
  auto ids = [&](std::optional<std::string_view> country, Platform platform) {
    std::vector<std::int64_t> out;
    auto got = table(country, platform);
    EXPECT_TRUE(got) << debug_text(got.error());
    if (got) {
      for (const KeywordRow& row : got->rows) {
        out.push_back(row.id);
        EXPECT_EQ(row.platform, platform);
      }
    }
    return out;
  };
  EXPECT_EQ(ids(std::nullopt, Platform::Iphone), (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(ids("us", Platform::Iphone), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids("us", Platform::Ipad), (std::vector<std::int64_t>{3}));
  // A filter that matches nothing gives an empty table, which is not an error; asking for a
  // product that does not exist is.
  EXPECT_TRUE(ids("jp", Platform::Mac).empty());

  auto missing = keyword_table(t.db(), 99, std::nullopt, Platform::Iphone, kNow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
}

TEST_F(KeywordTableTest, JsonFormUsesThePageKeys) {
  watch(today - 5);
  track(1, "habit");
  check(1, today - 1);
  rank(1, today - 1, 3);
  check(1, today);
  rank(1, today, 2);
  latest(1, today, 150, "[[2,10,4.5]]", "7,5.5,1.5");
  t.exec("INSERT INTO tags VALUES (5,1,'core');INSERT INTO keyword_tags VALUES (5,1)");
  auto got = table();
  ASSERT_TRUE(got) << debug_text(got.error());
  const nlohmann::json j = *got;
  const nlohmann::json& row = j["rows"][0];
  EXPECT_EQ(row["id"], 1);
  EXPECT_EQ(row["queryId"], 1);
  EXPECT_EQ(row["keywordId"], 1);
  EXPECT_EQ(row["platform"], "iphone");
  EXPECT_EQ(row["addedBy"], "you");
  EXPECT_EQ(row["rank"], nlohmann::json::parse(R"({"state":"ranked","rank":2,"total":150})"));
  EXPECT_EQ(row["change"], 1);
  EXPECT_EQ(row["difficulty"],
            nlohmann::json::parse(R"({"value":7,"fromRatings":5.5,"fromNames":1.5})"));
  EXPECT_EQ(row["popularity"], nlohmann::json::parse(R"({"state":"waiting"})"));
  // Yesterday is slot 28 and holds 3; today's 2 makes the change 1. Slot 0 has no check and is
  // written as null, not as 0.
  EXPECT_EQ(row["trend"].size(), 30u);
  EXPECT_EQ(row["trend"][28], 3);
  EXPECT_TRUE(row["trend"][0].is_null());
  EXPECT_EQ(row["top"], nlohmann::json::parse("[2]"));
  EXPECT_EQ(row["checkedAt"], kNow);
  EXPECT_EQ(row["source"], "device");
  EXPECT_TRUE(row["failure"].is_null());
  EXPECT_TRUE(row["suggested"].is_null());
  EXPECT_TRUE(row["translation"].is_null());
  EXPECT_EQ(row["tags"], nlohmann::json::parse("[5]"));
  EXPECT_EQ(j["apps"]["2"]["key"], "102");
  EXPECT_EQ(j["tags"][0]["name"], "core");
  // Each state writes its own set of keys, sorted by name as nlohmann::json keeps them. A missing
  // last place is written as null and not left out.
  EXPECT_EQ(nlohmann::json(RankState::failed(std::nullopt)).dump(),
            R"({"last":null,"state":"failed"})");
  EXPECT_EQ(nlohmann::json(RankState::not_in_results(4)).dump(),
            R"({"state":"not_in_results","total":4})");
  EXPECT_EQ(nlohmann::json(RankState::never_checked()).dump(), R"({"state":"never_checked"})");
}

TEST_F(KeywordTableTest, LeavesNoReadTransactionOpen) {
  track(1, "habit");
  // An entry of two values makes the table fail once its reading has begun, so this covers the way
  // out through an error; the successful way follows below. SQLite keeps a connection on one state
  // of the data while a read transaction is open, so one left behind would hide later writes by
  // other connections.
  latest(1, today, 200, "[[1,2]]");
  ASSERT_FALSE(table());
  auto open = t->read([](Connection& c) { return c.in_transaction(); });
  EXPECT_FALSE(open);
  t.exec("UPDATE latest SET top='[]'");
  ASSERT_TRUE(table());
  EXPECT_FALSE(t->read([](Connection& c) { return c.in_transaction(); }));
}

}  // namespace
}  // namespace quorvix::db
