/*
 * Checks what happenings, rival_page_changes and keyword_moves select and how they word it, and
 * page_change_text by itself. The helpers of HappeningsTest insert observations a given number of
 * days before a fixed present, kNow, and the functions are called with the same kNow, so the
 * results do not depend on the clock. SetUp creates two products, one of them paused, with their
 * own and their competitors' apps; the tests add page changes, chart places, ratings and keyword
 * checks. lines() then reduces an answer to the parts that are compared.
 */
#include "db/views/happenings.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "db/leb128.h"
#include "db/observations/charts.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;

// 09:00 UTC on 2023-11-15. The dates that ago() gives are counted back from here.
constexpr std::int64_t kNow = 1'700'038'800;
const std::int64_t kToday = day_of(kNow);

// What a line says, without its app.
struct Line {
  std::string day, kind, text;
  std::optional<std::string> country;
  bool operator==(const Line&) const = default;
  // GoogleTest finds this function by its argument type and uses it to print a Line when two lists
  // differ.
  friend void PrintTo(const Line& l, std::ostream* os) {
    *os << fmt::format("{{{} {} \"{}\" {}}}", l.day, l.kind, l.text, l.country.value_or("null"));
  }
};

std::vector<Line> lines(const Happenings& list) {
  std::vector<Line> out;
  for (const Happening& h : list) out.push_back({h.day, h.kind, h.text, h.country});
  return out;
}

std::string ago(std::int64_t days) { return day_text(kToday - days); }

// Product 1 tracks keywords for its App Store app 1 (watched 30 days); its competitors are
// Acme (App Store app 2 and Google Play app 3) and Zen (app 4). Product 2 is paused.
class HappeningsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES "
        "(1,'ios','100','Habits: Daily Tracker',0),(2,'ios','200','Acme: Photo Editor',0),"
        "(3,'play','com.acme','Acme: Photo Editor',0),(4,'ios','400','Zen Studio - Calm',0),"
        "(5,'ios','500','Other: Thing',0),(6,'ios','600','Paused App',0),"
        "(7,'ios','com.not.a.number','Odd Key',0);"
        "INSERT INTO products (id,kind,name,ios_app,paused,created_at) VALUES "
        "(1,'app','Habits',1,0,0),(2,'app','Paused',6,1,0);"
        "INSERT INTO rivals (id,product_id,name,ios_app,play_app,created_at) VALUES "
        "(1,1,'Acme',2,3,0),(2,1,'Zen',4,NULL,0),(3,2,'Other',5,NULL,0);");
    // A check made before an app was watched says nothing about its rank. Thirty days puts the
    // start before the checks in these tests, so a check without a rank means that the app was not
    // in the results.
    watch(1, 30);
    watch(6, 30);
  }

  void watch(std::int64_t app, std::int64_t since_ago) {
    t.exec(fmt::format("INSERT INTO watched VALUES ({},{})", app, kToday - since_ago));
  }

  // after_sql goes into the statement as it stands, so callers pass a quoted text such as '1.5' or
  // a bare NULL. The time is one hour into the day, so changes of one day share it and are told
  // apart by their ids.
  void change(std::int64_t id, std::int64_t app, std::string_view country, std::int64_t days_ago,
              std::string_view what, std::string_view after_sql) {
    const std::int64_t day = kToday - days_ago;
    t.exec(fmt::format("INSERT INTO page_changes VALUES ({},{},'{}',{},{},'{}',NULL,{})", id, app,
                       country, day * 86400 + 3600, day, what, after_sql));
  }

  // A row in chart_checks says that the chart was read, a row in chart_ranks that app 1 stood in
  // it. Without a rank just the first is written, which is how a test says that the app was
  // missing from a chart that was read.
  void chart(std::string_view country, std::string_view kind, std::int64_t days_ago,
             std::optional<std::int64_t> rank, std::string_view category = "6014") {
    const std::int64_t day = kToday - days_ago;
    t.exec(fmt::format("INSERT INTO chart_checks VALUES ('{}','{}','{}',{})", country, kind,
                       category, day));
    if (rank) {
      t.exec(fmt::format("INSERT INTO chart_ranks VALUES (1,'{}','{}','{}',{},{})", country, kind,
                         category, day, *rank));
    }
  }

  void rating(std::string_view country, std::int64_t days_ago, std::string_view average) {
    t.exec(fmt::format("INSERT INTO ratings VALUES (1,'{}',{},{},10,NULL)", country,
                       kToday - days_ago, average));
  }

  // A keyword tracked by `product` with query and tracked id `id`.
  void keyword(std::int64_t id, std::string_view text, std::string_view country,
               std::int64_t product = 1) {
    t.exec(
        fmt::format("INSERT INTO keywords VALUES ({0},'{1}','{1}');"
                    "INSERT INTO queries VALUES ({0},{0},'{2}','iphone');"
                    "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES ({0},{3},{0},0);",
                    id, text, country, product));
  }

  // A check of the query; with a rank, the app's place in it.
  void checked(std::int64_t query, std::int64_t days_ago, std::optional<std::int64_t> rank,
               std::int64_t total = 100, std::int64_t app = 1) {
    const std::int64_t day = kToday - days_ago;
    t.exec(fmt::format("INSERT INTO checks VALUES ({},{},{},NULL,1,X'')", query, day, total));
    if (rank) t.exec(fmt::format("INSERT INTO ranks VALUES ({},{},{},{})", query, app, day, *rank));
  }

  void result_list(std::int64_t query, std::int64_t at, std::int64_t total,
                   std::vector<std::uint64_t> ids) {
    // The id list is packed into bytes, so it is bound as a parameter and not formatted into the
    // SQL as in the other helpers.
    auto ran = t->write([&](Writer& w) {
      return w->execute("INSERT INTO result_lists VALUES (?1,?2,'device',?3,?4)", query, at, total,
                        write_id_list(ids));
    });
    ASSERT_TRUE(ran) << debug_text(ran.error());
  }

  Happenings happened(std::vector<std::string> countries, std::int64_t days = 7) {
    auto got = happenings(t.db(), 1, 1, countries, "6014", days, kNow);
    EXPECT_TRUE(got) << debug_text(got.error());
    return got ? *got : Happenings{};
  }

  TestDb t;
};

// Screenshots are counted when the value is a JSON array of strings. The plain 3 and the array of
// numbers [1,2] are shown as stored. A subtitle counts as removed both when it is empty and when
// it is missing, and the unknown kind "promo" gives its bare name.
TEST(PageChangeText, TellsEachKindOfChange) {
  struct Case {
    std::string_view what;
    std::optional<std::string> after;
    std::string_view text;
  } cases[] = {
      {"name", "Acme Pro", "Name is now \u201cAcme Pro\u201d"},
      {"icon", "x.png", "New icon"},
      {"version", "2.1", "Version 2.1"},
      {"version", std::nullopt, "Version "},
      {"subtitle", "Edit photos", "Subtitle is now \u201cEdit photos\u201d"},
      {"subtitle", "", "Subtitle removed"},
      {"subtitle", std::nullopt, "Subtitle removed"},
      {"description", "Long text", "Description rewritten"},
      {"screenshots", R"(["a.png","b.png"])", "Screenshots changed, 2 now"},
      {"screenshots", "3", "Screenshots changed, 3"},
      {"screenshots", R"([1,2])", "Screenshots changed, [1,2]"},
      {"promo", "x", "promo"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_change_text(c.what, c.after), c.text) << c.what;
}

TEST_F(HappeningsTest, TellsEverySentenceNewestDayFirst) {
  // Competitors: one name change seen on both stores and in two countries is one line.
  change(1, 2, "us", 1, "name", "'Acme Pro'");
  change(2, 3, "us", 1, "name", "'Acme Pro'");
  change(3, 2, "de", 1, "name", "'Acme Pro'");
  // The stored word "Version" is replaced, not repeated: the line reads "Acme released 2.1".
  change(4, 2, "us", 2, "version", "'Version 2.1'");
  change(5, 4, "us", 3, "subtitle", "'Track your habits'");
  change(6, 4, "us", 3, "screenshots", R"('["a","b"]')");
  change(7, 5, "us", 1, "name", "'Other Pro'");  // a competitor of the paused product
  change(8, 2, "us", 9, "icon", "'i.png'");      // before the period
  // The app's own versions: one release in two countries, an old one, and one without text.
  change(9, 1, "us", 2, "version", "'1.5'");
  change(10, 1, "de", 2, "version", "'1.5'");
  // A new description of the product's own app gives no line, unlike its versions.
  change(11, 1, "us", 4, "description", "'New words'");
  change(12, 1, "us", 20, "version", "'1.4'");
  change(13, 1, "fr", 5, "version", "NULL");

  // The oldest and the newest check within the period are compared. Here 12 and 9 count and the 10
  // between them does not, which makes up 3. Three places are told, while the two of the paid
  // chart below are not.
  chart("de", "free", 5, 12);
  chart("de", "free", 1, 10);
  chart("de", "free", 0, 9);  // up 3
  chart("de", "grossing", 6, std::nullopt);
  chart("de", "grossing", 2, 5);  // into
  chart("de", "paid", 3, 12);
  chart("de", "paid", 0, 10);  // up 2: not told
  // Seven days ago still belongs to a period of seven days. Without this check only one would be
  // left for the chart, and there would be nothing to compare.
  chart("us", "free", 7, 4);
  chart("us", "free", 4, std::nullopt);  // out
  chart("us", "paid", 6, 5);
  chart("us", "paid", 1, 9);               // down 4
  chart("us", "grossing", 0, 1);           // one check only
  chart("us", "grossing", 3, 50, "6015");  // another category
  chart("xx", "free", 3, std::nullopt);
  chart("xx", "free", 1, 2);

  // Averages are compared as they are shown, with two decimals, so Germany has no line. Had this
  // 3.0 counted, a change to 4.41 would be told.
  rating("de", 9, "3.0");  // before the period
  rating("de", 3, "4.414");
  rating("de", 1, "4.409");  // both read 4.41
  rating("us", 6, "4.1");
  // A missing average is passed over, so 4.1 is compared with 4.254 and the line says 4.10 to
  // 4.25.
  rating("us", 4, "NULL");
  rating("us", 2, "4.254");

  keyword(1, "photo editor", "us");
  // Unlike a chart or a rating, a keyword may start from a check older than the period: 11 nine
  // days ago is compared with 10 today.
  checked(1, 9, 11);
  checked(1, 0, 10);  // entered the top 10
  keyword(2, "habit tracker", "us");
  checked(2, 8, 5);
  checked(2, 0, 3);  // stays in the top 10: nothing
  keyword(3, "daily planner", "us");
  checked(3, 8, 8);
  // Going from 8 to no rank also leaves the top 10, but it gives one line, the one about the
  // results.
  checked(3, 1, std::nullopt);  // left the results
  keyword(4, "streaks", "us");
  checked(4, 8, std::nullopt);
  checked(4, 0, 25);  // into the results below the top 10: nothing
  keyword(5, "mood", "de");
  checked(5, 8, 9);
  checked(5, 0, 12);  // left the top 10
  keyword(6, "goals", "us");
  checked(6, 3, std::nullopt);  // no check by the bound: the oldest one counts
  checked(6, 0, 3);

  Happenings got = happened({"de", "us", "xx"});
  // Days run from newest to oldest, and the kinds have an order within a day: two days ago it is
  // competitor, version, chart, rating; today chart, then keyword. Keyword lines carry today's
  // date even when the deciding check is older, as with "daily planner", last checked yesterday.
  // Competitor lines begin with a short form of the app's name, Calm for "Zen Studio - Calm", and
  // show the stored value with a small first letter.
  const std::vector<Line> expected = {
      {ago(0), "chart", "Up 3 places in top free, Germany", "de"},
      {ago(0), "keyword", "\u201cphoto editor\u201d entered the top 10", "us"},
      {ago(0), "keyword", "\u201cdaily planner\u201d left the results", "us"},
      {ago(0), "keyword", "\u201cmood\u201d left the top 10", "de"},
      {ago(0), "keyword", "\u201cgoals\u201d entered the top 10", "us"},
      {ago(1), "rival", "Acme: acme Pro", std::nullopt},
      {ago(1), "chart", "Down 4 places in top paid, United States", "us"},
      {ago(1), "chart", "Into top free at 2, xx", "xx"},
      {ago(2), "rival", "Acme released 2.1", std::nullopt},
      {ago(2), "version", "Habits released 1.5", std::nullopt},
      {ago(2), "chart", "Into top grossing at 5, Germany", "de"},
      {ago(2), "rating", "Average in United States went from 4.10 to 4.25", "us"},
      {ago(3), "rival", "Calm: [\"a\",\"b\"]", std::nullopt},
      {ago(3), "rival", "Calm: track your habits", std::nullopt},
      {ago(4), "chart", "Out of top free, United States", "us"},
      {ago(5), "version", "Habits released ", std::nullopt},
  };
  EXPECT_EQ(lines(got), expected);

  // Only competitor lines carry an app. Acme's app has the same name in both stores, so the check
  // holds whichever of the merged changes supplies it.
  for (const Happening& h : got) {
    if (h.kind != "rival") {
      EXPECT_EQ(h.app, std::nullopt) << h.text;
    } else {
      ASSERT_TRUE(h.app) << h.text;
      EXPECT_EQ(h.app->name,
                h.text.starts_with("Acme") ? "Acme: Photo Editor" : "Zen Studio - Calm");
    }
  }
}

TEST_F(HappeningsTest, EmptyCountriesAndZeroDaysTellLittle) {
  chart("de", "free", 5, 12);
  chart("de", "free", 0, 2);
  rating("de", 5, "3.0");
  rating("de", 0, "4.0");
  change(1, 1, "us", 0, "version", "'2.0'");
  // Charts and ratings are read for the countries given, so an empty list leaves them out. A
  // version line belongs to no country and stays.
  EXPECT_EQ(lines(happened({})),
            (std::vector<Line>{{ago(0), "version", "Habits released 2.0", std::nullopt}}));
  // Over 0 days every comparison has one day only.
  EXPECT_EQ(lines(happened({"de"}, 0)),
            (std::vector<Line>{{ago(0), "version", "Habits released 2.0", std::nullopt}}));
}

// Thirty competitor and twenty keyword lines make fifty, ten over the cap. The keyword lines,
// dated today, take places 0 to 19, and the competitor lines fill 20 to 39 with the names 30 down
// to 11. The keywords are all in "us", so the test also shows that an empty country list does not
// shut them out.
TEST_F(HappeningsTest, KeepsTheFortyNewest) {
  // 30 competitor lines two days ago, 20 keyword lines today.
  for (int i = 1; i <= 30; ++i) change(i, 2, "us", 2, "name", fmt::format("'Acme {}'", i));
  for (int i = 1; i <= 20; ++i) {
    keyword(i, fmt::format("word {}", i), "us");
    checked(i, 8, std::nullopt);
    checked(i, 0, 1);
  }
  Happenings got = happened({});
  ASSERT_EQ(got.size(), kMaxHappenings);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(got[i].kind, "keyword");
  // The competitor lines keep their own order, newest change first, and the oldest ten go.
  EXPECT_EQ(got[20].text, "Acme: acme 30");
  EXPECT_EQ(got[39].text, "Acme: acme 11");
}

TEST_F(HappeningsTest, RefusesWhatCannotBeTold) {
  // Neither a product nor an app with the id 99 exists.
  auto unknown = happenings(t.db(), 1, 99, std::vector<std::string>{}, "", 7, kNow);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, DbErrorKind::NotFound);

  // Subtracting the smallest int64 from a day number of zero or more overflows, so the period has
  // to be checked before any date is worked out from it.
  for (std::int64_t days : {-1L, kMaxPeriodDays + 1, std::numeric_limits<std::int64_t>::min()}) {
    auto refused = happenings(t.db(), 1, 1, std::vector<std::string>{"us"}, "", days, kNow);
    ASSERT_FALSE(refused) << days;
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
  }
}

TEST_F(HappeningsTest, AnUnreadableStoredDayCostsOnlyItsRow) {
  t.exec("INSERT INTO page_changes VALUES (1,1,'us',0,-800000,'version',NULL,'1.0')");
  t.exec(fmt::format("INSERT INTO page_changes VALUES (2,1,'us',5,{},'version',NULL,'1.1')",
                     std::numeric_limits<std::int64_t>::max()));
  // In SQLite a text compares greater than any number. Like the largest int64 above, 'a day'
  // therefore passes a plain "not before" comparison, and it has to be dropped when the row is
  // read.
  t.exec("INSERT INTO page_changes VALUES (3,1,'us',6,'a day','version',NULL,'1.2')");
  change(4, 1, "us", 1, "version", "'1.3'");
  auto told = happenings(t.db(), 1, 1, std::vector<std::string>{}, "", 7, kNow);
  ASSERT_TRUE(told) << debug_text(told.error());
  EXPECT_EQ(lines(*told), (std::vector<Line>{{ago(1), "version", "Habits released 1.3", {}}}));
}

// Change 2 belongs to a competitor of the paused product, and asking for product 2 by its id does
// not bring it back. Change 3 is eight days old: outside a period of seven days, inside one of
// eight.
TEST_F(HappeningsTest, RivalChangesOfUnpausedProducts) {
  change(1, 2, "us", 1, "name", "'Acme Pro'");
  change(2, 5, "us", 1, "name", "'Other Pro'");
  change(3, 4, "us", 8, "icon", "NULL");
  auto all = rival_page_changes(t.db(), std::nullopt, 7, kNow);
  ASSERT_TRUE(all) << debug_text(all.error());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0], (RivalChange{1, 1, "name", "Name is now \u201cAcme Pro\u201d", ago(1),
                                    App{2, core::StoreKind::Ios, "200", "Acme: Photo Editor", "",
                                        std::nullopt, std::nullopt},
                                    "Acme Pro"}));
  auto longer = rival_page_changes(t.db(), 1, 8, kNow);
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->size(), 2u);
  auto other = rival_page_changes(t.db(), 2, 8, kNow);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());

  // Together with change 1 these are 71 changes, more than the cap. Each has its own name, so none
  // can be merged with another.
  for (int i = 10; i < 80; ++i) change(i, 2, "us", 0, "name", fmt::format("'A{}'", i));
  auto capped = rival_page_changes(t.db(), 1, 7, kNow);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), static_cast<std::size_t>(kMaxRivalChanges));
}

TEST_F(HappeningsTest, KeywordMovesCompareTheNewestAndEarlierChecks) {
  keyword(1, "photo editor", "us");
  checked(1, 9, 11, 120);
  checked(1, 0, 10, 130);
  keyword(2, "steady", "us");
  checked(2, 9, 4);
  checked(2, 0, 4, 90);  // only the total changed
  keyword(3, "same day", "us");
  checked(3, 0, 1);  // one check only
  keyword(4, "paused", "us", 2);
  // App 6 is product 2's own app, it is watched, and it moved from 1 to 2. Being paused is thus
  // all that keeps this keyword out.
  checked(4, 9, 1, 100, 6);
  checked(4, 0, 2, 100, 6);

  auto moves = keyword_moves(t.db(), std::nullopt, 7, kNow);
  ASSERT_TRUE(moves) << debug_text(moves.error());
  ASSERT_EQ(moves->size(), 1u);
  const KeywordMove& m = (*moves)[0];
  EXPECT_EQ(m.tracked_id, 1);
  EXPECT_EQ(m.product_id, 1);
  EXPECT_EQ(m.query_id, 1);
  EXPECT_EQ(m.text, "photo editor");
  EXPECT_EQ(m.country, "us");
  EXPECT_EQ(m.platform, core::Platform::Iphone);
  EXPECT_EQ(m.before, RankState::ranked(11, 120));
  EXPECT_EQ(m.now, RankState::ranked(10, 130));
  EXPECT_EQ(m.rank_before, 11u);
  EXPECT_EQ(m.rank_now, 10u);
  EXPECT_TRUE(m.both_ranked);
  // A positive change means up: from 11 to 10 is one place better.
  EXPECT_EQ(m.change, 1);
  // One entry for each of the last 30 days, oldest first. The last is today's rank, and a day
  // without a check is empty.
  ASSERT_EQ(m.days.size(), 30u);
  EXPECT_EQ(m.days.back(), 10);
  EXPECT_EQ(m.days[0], std::nullopt);

  auto other_product = keyword_moves(t.db(), 2, 7, kNow);
  ASSERT_TRUE(other_product);
  EXPECT_TRUE(other_product->empty());
}

TEST_F(HappeningsTest, KeywordMovesLookIntoStoredAnswersWhenNeitherCheckRanks) {
  // The start of the day seven days ago, in the same 86,400-second days that change() uses.
  const std::int64_t bound_at = (kToday - 7) * 86400;
  keyword(1, "photo editor", "us");
  checked(1, 8, std::nullopt, 50);
  checked(1, 0, std::nullopt, 60);
  result_list(1, bound_at - 3600, 40, {9, 100});  // before the bound: only sets the list
  // An empty id list means that the list has not changed, so this answer takes over {9, 100} from
  // the one before. App 1 has the key 100, the second entry, and the total is this answer's own
  // 45, which gives ranked(2, 45) below. Without the list stored before the bound there would be
  // nothing to look in.
  result_list(1, bound_at + 3600, 45, {});        // the same list again: place 2
  result_list(1, bound_at + 7200, 44, {5, 6});    // no hit keeps the earlier one

  // Watched only since six days ago: the earlier check did not look for the app.
  t.exec("UPDATE watched SET since=" + std::to_string(kToday - 6) + " WHERE app_id=1");
  keyword(2, "not yet", "us");
  checked(2, 8, std::nullopt);
  checked(2, 0, 3);

  auto moves = keyword_moves(t.db(), 1, 7, kNow);
  ASSERT_TRUE(moves) << debug_text(moves.error());
  // Keyword 2 went from no rank to 3 but is left out, because its earlier check was made before
  // the app was watched.
  ASSERT_EQ(moves->size(), 1u);
  EXPECT_EQ((*moves)[0].before, RankState::ranked(2, 45));
  EXPECT_EQ((*moves)[0].now, RankState::not_in_results(60));
  EXPECT_FALSE((*moves)[0].both_ranked);
  // The number of places needs a rank on both sides. With one missing it is 0, and both_ranked
  // tells this apart from a keyword that did not move.
  EXPECT_EQ((*moves)[0].change, 0);

  // A key that is no App Store number skips the stored answers.
  t.exec("UPDATE products SET ios_app=7 WHERE id=1; INSERT INTO watched VALUES (7,0);");
  // Stored answers hold numeric ids, and app 7's key cannot be one of them. The app is watched
  // since day 0 and has no rank in either check of the two keywords, so there is no move to report
  // and also no error.
  auto odd = keyword_moves(t.db(), 1, 7, kNow);
  ASSERT_TRUE(odd) << debug_text(odd.error());
  EXPECT_TRUE(odd->empty());
}

}  // namespace
}  // namespace quorvix::db
