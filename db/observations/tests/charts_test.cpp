/*
 * Tests the reading of stored charts: the entry text and its median, the list with its apps, an
 * app's place on a day or over a period, and the bounds of a period. The Charts fixture gives each
 * test its own database with three apps; check() records that a chart was looked at on a day, and
 * place() records an app's rank in it. The two are separate rows because the tests turn on the
 * difference between a chart that was not checked and one that was checked without the app in it.
 */
#include "db/observations/charts.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;

constexpr std::int64_t kNow = 1'700'038'800;
// Taken from day_of and not written as a number, so that rows inserted for today fall on the same
// day that the tested functions derive from kNow.
const std::int64_t kToday = day_of(kNow);

// Apps 12, 15 and 20; a "free" chart of games in "us".
class Charts : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(
        "INSERT INTO apps (id,store,key,name,developer,seen_at) VALUES "
        "(12,'ios','100','Twelve','Dev',0),(15,'ios','200','Fifteen','',0),"
        "(20,'ios','300','Twenty','',0);");
  }

  // Adds no ranks: a check without a matching place() means that the app was not in the chart that
  // day. Country and genre are fixed, so rows for another country need their own SQL.
  void check(std::string_view kind, std::int64_t day) {
    t.exec(fmt::format("INSERT INTO chart_checks VALUES ('us','{}','6014',{})", kind, day));
  }
  void place(std::int64_t app, std::string_view kind, std::int64_t day, std::int64_t rank) {
    t.exec(fmt::format("INSERT INTO chart_ranks VALUES ({},'us','{}','6014',{},{})", app, kind, day,
                       rank));
  }

  // Lends a read connection to the functions that take a Connection instead of a Db, and passes
  // their result through unchanged.
  template <class F>
  auto on_reader(F&& f) {
    return t->read([&](Connection& conn) { return f(conn); });
  }

  // Both end days are included, so 10 to 12 gives three elements, the first for day 10.
  DbResult<RankSeries> series(std::int64_t app, std::int64_t first, std::int64_t last) {
    return on_reader([&](Connection& c) {
      return chart_rank_series(c, app, "us", "free", "6014", first, last);
    });
  }

  TestDb t;
};

TEST(ChartEntries, ReadsOnlyTheStrictForm) {
  using E = std::vector<ChartEntry>;
  // Spaces and a line end around the tokens are accepted, and so are negative ids and a count of
  // 0: the reader checks the form, not the meaning. The last case is the largest 64-bit signed id.
  struct Good {
    std::string_view text;
    E entries;
  } good[] = {
      {"[]", {}},
      {"[[12,3400],[15,null]]", {{12, 3400}, {15, std::nullopt}}},
      {" [ [12 , null] ] \n", {{12, std::nullopt}}},
      {"[[-3,0]]", {{-3, 0}}},
      {"[[9223372036854775807,null]]", {{9223372036854775807, std::nullopt}}},
  };
  for (const Good& g : good) {
    auto read = read_chart_entries(g.text);
    ASSERT_TRUE(read) << g.text << ": " << debug_text(read.error());
    EXPECT_EQ(*read, g.entries) << g.text;
  }

  // A count or id must be a plain integer, so 12.0 and 1e3 fail although their values are whole.
  // One above the largest 64-bit id must fail and not wrap, and nothing but blanks may follow the
  // outer array.
  const std::string_view bad[] = {
      "[[12,3400,1]]",  "[[12]]",     "[[12.0,null]]",
      "[[12,1e3]]",     "[[12,1.5]]", "[[\"12\",null]]",
      "[12]",           "{}",         "[[12,null]]x",
      "[[12,null]] []", "",           "[[9223372036854775808,null]]",
      "[[12,true]]",
  };
  for (std::string_view text : bad) {
    auto read = read_chart_entries(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().kind, DbErrorKind::Json) << text;
  }
}

// With n counts among N entries there is a median only when 2n > N, and it is the sorted count at
// index n/2. Four counts 10, 20, 30, 40 give index 2, so 30; two counts among four entries give
// none, since 4 > 4 is false.
TEST(ChartEntries, MedianNeedsMoreThanHalfTheCounts) {
  using E = std::vector<ChartEntry>;
  struct Case {
    E entries;
    std::optional<std::int64_t> median;
  } cases[] = {
      {{}, std::nullopt},
      {{{1, 30}, {2, 10}, {3, 20}}, 20},
      {{{1, 40}, {2, 10}, {3, 30}, {4, 20}}, 30},   // the upper of the two middle counts
      {{{1, 40}, {2, std::nullopt}, {3, 10}}, 40},  // n = 2 of 3: index 1 of [10, 40]
      {{{1, 40}, {2, std::nullopt}, {3, 10}, {4, std::nullopt}}, std::nullopt},  // exactly half
      {{{1, std::nullopt}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(chart_median(c.entries), c.median);
}

TEST_F(Charts, ListsTheStoredChartWithItsApps) {
  auto none = chart_list(t.db(), "us", "free", "6014");
  ASSERT_TRUE(none) << debug_text(none.error());
  EXPECT_FALSE(*none);

  // The last column is the stored median. Only one of the two "free" entries has a count, exactly
  // half, so chart_median would give none; the 3400 expected below therefore shows that the stored
  // value is answered.
  t.exec(
      "INSERT INTO charts VALUES ('us','free','6014',500,'[[15,3400],[12,null]]',3400),"
      "('us','paid','6014',600,'[]',NULL),('us','grossing','6014',700,'[[12,1.0]]',NULL);");
  auto list = chart_list(t.db(), "us", "free", "6014");
  ASSERT_TRUE(list) << debug_text(list.error());
  ASSERT_TRUE(*list);
  EXPECT_EQ((*list)->at, 500);
  EXPECT_EQ((*list)->median, 3400);
  ASSERT_EQ((*list)->apps.size(), 2u);
  // Ranks come from the position in the stored text, counted from 1, so app 15 stands before app
  // 12 despite its higher id.
  EXPECT_EQ((*list)->apps[0].rank, 1);
  EXPECT_EQ((*list)->apps[0].app.name, "Fifteen");
  EXPECT_EQ((*list)->apps[0].ratings, 3400);
  EXPECT_EQ((*list)->apps[1].rank, 2);
  EXPECT_EQ((*list)->apps[1].app.developer, "Dev");
  EXPECT_EQ((*list)->apps[1].ratings, std::nullopt);

  auto empty = chart_list(t.db(), "us", "paid", "6014");
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->apps.empty());
  EXPECT_EQ((*empty)->median, std::nullopt);

  // The count 1.0 is not an integer, and one such entry fails the whole chart instead of being
  // dropped, unlike an entry whose app has no row.
  auto broken = chart_list(t.db(), "us", "grossing", "6014");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, DbErrorKind::Json);
}

TEST_F(Charts, AnEntryWithoutAnAppRowIsLeftOut) {
  auto apps =
      on_reader([](Connection& c) { return parse_chart_apps(c, "[[12,1],[99,2],[15,null]]"); });
  ASSERT_TRUE(apps) << debug_text(apps.error());
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[0].app.id, 12);
  EXPECT_EQ((*apps)[0].rank, 1);
  EXPECT_EQ((*apps)[1].app.id, 15);
  EXPECT_EQ((*apps)[1].rank, 3);  // its place in the chart, not in the answer
}

TEST_F(Charts, PlaceComesFromTheLatestCheckOnOrBeforeTheDay) {
  auto on = [&](std::int64_t app, std::int64_t day) {
    return on_reader(
        [&](Connection& c) { return chart_rank_on(c, app, "us", "free", "6014", day); });
  };
  // Runs before any check() call: the false flag says that no check exists yet, which differs from
  // {true, none}, a check that did not find the app.
  EXPECT_EQ(on(12, 11), (ChartPlace{false, std::nullopt}));  // never checked

  check("free", 10);
  check("free", 12);
  place(12, "free", 10, 4);
  place(12, "free", 12, 2);
  place(15, "free", 12, 7);
  check("paid", 11);  // another chart's check does not count

  struct Case {
    std::int64_t app, day;
    ChartPlace place;
  } cases[] = {
      {12, 9, {false, std::nullopt}},
      {12, 10, {true, 4}},
      {12, 11, {true, 4}},
      {12, 12, {true, 2}},
      {12, 40, {true, 2}},
      {15, 11, {true, std::nullopt}},
      {15, 12, {true, 7}},
      {20, 12, {true, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto got = on(c.app, c.day);
    ASSERT_TRUE(got) << debug_text(got.error());
    EXPECT_EQ(*got, c.place) << "app " << c.app << " day " << c.day;
  }

  check("free", kToday - 1);
  place(15, "free", kToday - 1, 3);
  EXPECT_EQ(chart_rank_today(t.db(), 15, "us", "free", "6014", kNow), (ChartPlace{true, 3}));
}

TEST_F(Charts, PlacesTodayListOnlyCountriesWithAPlace) {
  check("grossing", kToday);
  place(12, "grossing", kToday, 5);
  check("free", kToday);
  check("paid", kToday);
  t.exec(
      fmt::format("INSERT INTO chart_checks VALUES ('de','free','6014',{0});"
                  "INSERT INTO chart_ranks VALUES (15,'de','free','6014',{0},1);",
                  kToday));

  // The second query names no country and so yields no row. In the third, app 15 has a place in
  // "de" alone, so "us" is left out although its charts were checked today.
  const ChartPlacesQuery queries[] = {
      {{"us", "de"}, 7, 12, "6014"},
      {{}, 8, 15, "6014"},
      {{"de", "us"}, 9, 15, "6014"},
  };
  auto places = chart_places_today(t.db(), queries, kNow);
  ASSERT_TRUE(places) << debug_text(places.error());
  // The number from the query comes back in each row and links it to its question. The first place
  // belongs to "free" and the second to "grossing".
  const std::vector<ChartPlaces> expected = {
      {7, "us", std::nullopt, 5, std::nullopt},
      {9, "de", 1, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(*places, expected);
}

TEST_F(Charts, SeriesTellsUncheckedNoPlaceAndPlace) {
  const RankSeries all_none(3, std::nullopt);
  EXPECT_EQ(series(12, 10, 12), all_none);

  check("free", 11);
  place(12, "free", 11, 7);
  EXPECT_EQ(series(12, 10, 12), (RankSeries{std::nullopt, 7, std::nullopt}));

  check("free", 12);
  // A check and a place in the "paid" chart on day 10 must leave that day unchecked in the "free"
  // series.
  check("paid", 10);
  place(12, "paid", 10, 1);
  // 0 means checked but without a place, and none means not checked, so a reader of the series
  // must not take 0 for a rank.
  EXPECT_EQ(series(12, 10, 12), (RankSeries{std::nullopt, 7, 0}));
  EXPECT_EQ(series(20, 10, 12), (RankSeries{std::nullopt, 0, 0}));  // in no place
  EXPECT_EQ(series(12, 12, 12), (RankSeries{0}));
}

TEST_F(Charts, SeriesPeriodIsBounded) {
  // A period that ends before it starts is empty, not an error, however far apart its ends are.
  EXPECT_EQ(series(12, 13, 12), RankSeries{});
  EXPECT_EQ(series(12, 100, -100), RankSeries{});
  auto longest = series(12, 0, kMaxPeriodDays);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), static_cast<std::size_t>(kMaxPeriodDays + 1));

  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The first pair is one day too long. In the other three, last - first does not fit in 64 signed
  // bits, so the length has to be bounded without relying on that subtraction.
  for (auto [first, last] : {std::pair{0L, kMaxPeriodDays + 1}, std::pair{kMin, kMax},
                             std::pair{-1L, kMax}, std::pair{kMin, 0L}}) {
    auto got = series(12, first, last);
    ASSERT_FALSE(got) << first << ".." << last;
    EXPECT_EQ(got.error().kind, DbErrorKind::Invalid);
  }
}

TEST_F(Charts, AlertQuestionsLookAtEarlierChecksAndAnyPlace) {
  auto before = [&](std::int64_t day) {
    return on_reader(
        [&](Connection& c) { return chart_checked_before(c, "us", "free", "6014", day); });
  };
  auto seen = [&](std::int64_t app) {
    return on_reader([&](Connection& c) { return chart_rank_seen(c, app, "us", "free", "6014"); });
  };
  check("free", 10);
  // "Before" is strict: the check of day 10 does not count for day 10 itself, only from day 11 on.
  EXPECT_EQ(before(10), false);
  EXPECT_EQ(before(11), true);
  EXPECT_EQ(seen(12), false);
  // A place in another chart must not count as seen in this one.
  place(12, "paid", 10, 1);
  EXPECT_EQ(seen(12), false);
  place(12, "free", 10, 30);
  EXPECT_EQ(seen(12), true);
}

TEST(ChartPeriods, DayCountsAreBounded) {
  // Both ends are allowed: 0 days is a valid period, and the limit itself still passes.
  for (std::int64_t days : {0L, 1L, kMaxPeriodDays}) EXPECT_TRUE(check_period_days(days));
  for (std::int64_t days : {-1L, kMaxPeriodDays + 1, std::numeric_limits<std::int64_t>::min()}) {
    auto r = check_period_days(days);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(r.error().text, "A period covers 0 to 3650 days.");
  }
}

}  // namespace
}  // namespace quorvix::db
