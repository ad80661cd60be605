/*
 * Checks the rank history of one query, the markers beside it and the top list of a single day.
 * The fixture's helpers write plain rows, which a test reads back through keyword_history or
 * keyword_day; ranks_around is called on hand-made points instead. Days are placed relative to the
 * fixed kNow, which SetUp turns into a day number. A test's rows add up in one database, so tests
 * that run several cases clear the checks in between.
 */
#include "db/views/keyword_history.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "db/leb128.h"
#include "testing/scoped_tz.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;
using Slot = std::optional<std::int64_t>;

// 2024-05-31 at noon UTC.
constexpr std::int64_t kNow = 1'717'156'800;

// Query 1 is "habit" in us on iPhone (keyword 1), query 2 "sleep"; product 1 has the App
// Store app 1 (watched); apps 2 to 8 are other App Store apps, app 9 a Google Play app.
class KeywordHistoryTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the time zone is already UTC when the day is worked out.
  // App keys are 100 plus the row id, which matters where a list holds keys rather than row ids.
  void SetUp() override {
    today = day_of(kNow);
    t.exec(
        "INSERT INTO keywords VALUES (1,'habit','habit'),(2,'sleep','sleep');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,2,'us','iphone');"
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','101','Habits',0),"
        "(2,'ios','102','Two',0),(3,'ios','103','Three',0),(4,'ios','104','Four',0),"
        "(5,'ios','105','Five',0),(6,'ios','106','Six',0),(7,'ios','107','Seven',0),"
        "(8,'ios','108','Eight',0),(9,'play','109','Play',0);"
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0);");
  }

  void check(std::int64_t query, std::int64_t day, std::vector<std::uint64_t> top = {},
             std::int64_t total = 100) {
    check_blob(query, day, write_id_list(top), total);
  }
  // Takes the encoded bytes as they are, so that a test can store a list with a broken end. They
  // are bound as a parameter, not pasted into the SQL text. A failed ASSERT here returns from this
  // helper only; the calling test goes on.
  void check_blob(std::int64_t query, std::int64_t day, const Blob& top, std::int64_t total) {
    auto ran = t->write([&](Writer& w) {
      return w->execute("INSERT INTO checks VALUES (?1,?2,?3,NULL,1,?4)", query, day, total, top);
    });
    ASSERT_TRUE(ran) << debug_text(ran.error());
  }
  void rank(std::int64_t query, std::int64_t app, std::int64_t day, std::int64_t place) {
    t.exec(fmt::format("INSERT INTO ranks VALUES ({},{},{},{})", query, app, day, place));
  }
  void watch(std::int64_t app, std::int64_t since) {
    t.exec(fmt::format("INSERT INTO watched VALUES ({},{})", app, since));
  }
  // An absent keyword is written as NULL, which makes the note one for the whole product 1. The
  // text goes between single quotes unescaped, so it must not contain one itself.
  void note(std::int64_t id, std::optional<std::int64_t> keyword, std::int64_t day,
            std::string_view text, std::string_view by = "you") {
    t.exec(fmt::format("INSERT INTO annotations VALUES ({},1,{},{},'{}','{}')", id,
                       keyword ? fmt::format("{}", *keyword) : "NULL", day, text, by));
  }
  void version(std::int64_t app, std::string_view country, std::int64_t day,
               std::string_view after) {
    t.exec(
        fmt::format("INSERT INTO page_changes (app_id,country,at,day,what,before,after) "
                    "VALUES ({},'{}',0,{},'version','1.0','{}')",
                    app, country, day, after));
  }

  DbResult<KeywordHistory> history(std::vector<std::int64_t> apps, std::int64_t days,
                                   std::optional<std::int64_t> product = 1,
                                   std::int64_t query = 1) {
    return keyword_history(t.db(), query, product, apps, days, kNow);
  }

  // The period is counted in local days.
  quorvix::testing::ScopedTz utc_{"UTC"};
  TestDb t;
  std::int64_t today = 0;
};

// A days value above zero is the number of points, whatever the first check. Zero means everything
// since the first check, both ends counted, but at least 7 days, and 30 when there is no check. So
// a first check 100 days ago gives 101 points, and one 3 days ago would give 4 and is raised to 7.
TEST_F(KeywordHistoryTest, ThePeriodFollowsTheDaysAndTheFirstCheck) {
  ASSERT_EQ(day_text(today), "2024-05-31");
  struct Case {
    std::int64_t days;
    std::optional<std::int64_t> first_check_ago;
    std::size_t points;
  } cases[] = {
      {30, std::nullopt, 30}, {1, std::nullopt, 1}, {30, 100, 30}, {0, 100, 101}, {0, 3, 7},
      {0, std::nullopt, 30},  {3650, 5, 3650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("days {} first {}", c.days, c.first_check_ago.value_or(-1)));
    // Left in place, an older check from the previous case would remain the first one and set the
    // length of this period.
    t.exec("DELETE FROM checks");
    if (c.first_check_ago) check(1, today - *c.first_check_ago);
    auto h = history({1}, c.days);
    ASSERT_TRUE(h) << debug_text(h.error());
    ASSERT_EQ(h->series.size(), 1u);
    EXPECT_EQ(h->series[0].points.size(), c.points);
    EXPECT_EQ(h->from, day_text(today - static_cast<std::int64_t>(c.points) + 1));
    EXPECT_EQ(h->to, "2024-05-31");
    EXPECT_EQ(h->first_day, c.first_check_ago ? std::optional(day_text(today - *c.first_check_ago))
                                              : std::nullopt);
    if (!c.first_check_ago) {
      EXPECT_TRUE(h->markers.empty());
    }
  }
  EXPECT_EQ(history({1}, 30)->from, "2024-05-02");
}

// The bounds 0 and 3650 are both accepted in the test above. The smallest 64-bit value also guards
// the order of work: today minus that value does not fit in a signed 64-bit integer, so the range
// has to be tested before days enters such arithmetic.
TEST_F(KeywordHistoryTest, RefusesDaysOutsideTheBound) {
  for (std::int64_t days :
       {std::int64_t{-1}, std::int64_t{3651}, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min()}) {
    auto h = history({1}, days);
    ASSERT_FALSE(h) << days;
    EXPECT_EQ(h.error().kind, DbErrorKind::Invalid) << days;
  }
}

// An empty slot means nothing is known for that day, and 0 means the app was looked for and not
// found. The seven slots run from today - 6 to today. A stored rank fills its slot even without a
// check, as on today - 2, or before the watch, as on today - 4; a check without a rank gives 0
// only from the watched day on.
TEST_F(KeywordHistoryTest, PointsAreEmptyBeforeTheWatchedDayAndZeroAfter) {
  watch(1, today - 3);
  check(1, today - 5);  // before the watch, no rank: not looked for
  check(1, today - 4);  // before the watch, a back-filled rank
  rank(1, 1, today - 4, 8);
  check(1, today - 3);  // watched, not in the results
  check(1, today - 1);
  rank(1, 1, today - 1, 2);
  rank(1, 1, today - 40, 1);  // outside the period, still the best
  rank(1, 1, today - 2, 1);   // equal place, later day
  auto h = history({1, 2}, 7);
  ASSERT_TRUE(h) << debug_text(h.error());
  EXPECT_EQ(h->series[0].points,
            (DaySlots{Slot(), Slot(), Slot(8), Slot(0), Slot(1), Slot(2), Slot()}));
  // App 2 is not watched: its checked days stay empty.
  EXPECT_EQ(h->series[1].points, DaySlots(7));
  ASSERT_TRUE(h->best);
  EXPECT_EQ(h->best->rank, 1);
  EXPECT_EQ(h->best->day, day_text(today - 2));
}

// The list is cut to six before the ids are looked up: 999 in seventh position is dropped
// unnoticed, while the same id in second position makes the whole call fail with NotFound.
TEST_F(KeywordHistoryTest, TakesTheFirstSixAppsAndNeedsThemToExist) {
  auto h = history({1, 2, 3, 4, 5, 6, 999}, 30);
  ASSERT_TRUE(h) << debug_text(h.error());
  ASSERT_EQ(h->series.size(), 6u);
  EXPECT_EQ(h->series[5].app.name, "Six");

  auto missing = history({1, 999}, 30);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbErrorKind::NotFound);
}

// The stored rank and version 2.0 belong to app 1, so with an empty app list neither shows, though
// app 1 is the product's own app. The note and the gap need no app and stay.
TEST_F(KeywordHistoryTest, WithoutAppsThereIsNoBestNoVersionAndNoRanksOnNotes) {
  watch(1, today - 30);
  check(1, today - 2);
  rank(1, 1, today - 2, 3);
  note(1, std::nullopt, today - 1, "launch");
  version(1, "us", today - 1, "2.0");
  auto h = history({}, 30);
  ASSERT_TRUE(h) << debug_text(h.error());
  EXPECT_TRUE(h->series.empty());
  EXPECT_FALSE(h->best);
  ASSERT_EQ(h->markers.size(), 2u);  // the note and the gap of today - 1
  EXPECT_EQ(h->markers[0].kind, "note");
  EXPECT_EQ(h->markers[0].rank_before, std::nullopt);
  EXPECT_EQ(h->markers[1].kind, "gap");
}

// Each case gives the points of a line, the day as an offset from its start, and the two places
// expected. Before takes the nearest place one to three days back, passing over empty slots and
// zeros, and the day itself only if those have none. After takes the farthest place among the days
// seven down to four ahead.
TEST_F(KeywordHistoryTest, RanksAroundLookBackThreeDaysAndAheadSevenToFour) {
  struct Case {
    DaySlots points;
    std::int64_t day;
    Slot before, after;
  } cases[] = {
      // 7 the day before, 5 on the day, 3 seven days later.
      {{Slot(9), Slot(7), Slot(5), Slot(), Slot(), Slot(), Slot(), Slot(), Slot(), Slot(3)},
       2,
       7,
       3},
      // Nothing before but the day itself.
      {{Slot(0), Slot(), Slot(), Slot(5)}, 3, 5, std::nullopt},
      // Places only 4, 5 and 6 days later: the sixth day's.
      {{Slot(), Slot(), Slot(), Slot(), Slot(4), Slot(5), Slot(6)}, 0, std::nullopt, 6},
      // Three days back is the farthest looked at; the nearest place wins.
      {{Slot(1), Slot(2), Slot(0), Slot(), Slot()}, 4, 2, std::nullopt},
      {{Slot(1), Slot(), Slot(), Slot(), Slot()}, 4, std::nullopt, std::nullopt},
      // A day before the line, and one after it.
      {{Slot(4), Slot(4)}, -5, std::nullopt, 4},
      {{Slot(4), Slot(4)}, 3, 4, std::nullopt},
      {{}, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    auto [before, after] = ranks_around(100, c.points, 100 + c.day);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(KeywordHistoryTest, GapsRunToTheNextCheckOrToday) {
  // The period starts on day 1 (today - 9); today is day 10.
  const std::int64_t day1 = today - 9;
  // Unchecked are days 3 to 4, 6 to 8 and 10. A marker stands on the first unchecked day and its
  // text names the next checked one. Day 10 is today, and today alone makes no gap, hence two
  // markers and not three.
  for (std::int64_t d : {1, 2, 5, 9}) check(1, day1 + d - 1);
  auto h = history({}, 10);
  ASSERT_TRUE(h) << debug_text(h.error());
  ASSERT_EQ(h->markers.size(), 2u);
  EXPECT_EQ(h->markers[0].day, day_text(day1 + 2));
  EXPECT_EQ(h->markers[0].text, day_text(day1 + 4));
  EXPECT_EQ(h->markers[1].day, day_text(day1 + 5));
  EXPECT_EQ(h->markers[1].text, day_text(day1 + 8));
  EXPECT_EQ(h->markers[1].rank_before, std::nullopt);

  t.exec("DELETE FROM checks");
  // Now days 9 and 10 are unchecked. With yesterday missing too the gap counts, and its text is
  // today because no later check ends it.
  for (std::int64_t d : {1, 8}) check(1, day1 + d - 1);
  h = history({}, 10);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->markers.size(), 2u);
  EXPECT_EQ(h->markers[1].day, day_text(day1 + 8));
  EXPECT_EQ(h->markers[1].text, day_text(today));
  EXPECT_EQ(h->markers[1].kind, "gap");

  // The gaps start no earlier than the first check.
  t.exec("DELETE FROM checks");
  check(1, today - 2);
  h = history({}, 10);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->markers.size(), 1u);
  EXPECT_EQ(h->markers[0].day, day_text(today - 1));
}

// The place d days ago is 10 + d, so each expected place can be worked out. For the markers of 20
// days ago, the place before is that of 21 days ago, 31, and the place after is that of 13 days
// ago, 23. No two days share a place, so reading the wrong day would show.
TEST_F(KeywordHistoryTest, MarkersComeByDayNotesBeforeVersionsBeforeGaps) {
  watch(1, today - 60);
  for (std::int64_t d = 29; d >= 0; --d) {
    if (d == 20) continue;  // one day without a check
    check(1, today - d);
    rank(1, 1, today - d, 10 + d);
  }
  note(1, std::nullopt, today - 20, "whole product", "Aide");
  note(2, 1, today - 20, "this keyword");
  note(3, 2, today - 20, "another keyword");
  note(4, std::nullopt, today - 40, "before the period");
  version(1, "us", today - 20, "2.0");
  // A version counts once, on the earliest day it was seen in any country. That drops this row in
  // favour of the us one 20 days ago, and also the 1.8 of 10 days ago, whose earliest sighting
  // lies 45 days back, outside the period.
  version(1, "de", today - 15, "2.0");  // the same version seen later elsewhere
  version(1, "us", today - 25, "1.9");
  version(1, "us", today - 45, "1.8");
  version(1, "de", today - 10, "1.8");  // first seen before the period
  version(2, "us", today - 5, "9.0");   // another app

  auto h = history({1}, 30);
  ASSERT_TRUE(h) << debug_text(h.error());
  struct Expected {
    std::int64_t ago;
    std::string kind, text;
    Slot before, after;
  } expected[] = {
      {25, "version", "1.9", 36, 28},
      {20, "note", "whole product", 31, 23},
      {20, "note", "this keyword", 31, 23},
      {20, "version", "2.0", 31, 23},
      {20, "gap", day_text(today - 19), std::nullopt, std::nullopt},
  };
  ASSERT_EQ(h->markers.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const HistoryMarker& m = h->markers[i];
    EXPECT_EQ(m.day, day_text(today - expected[i].ago));
    EXPECT_EQ(m.kind, expected[i].kind);
    EXPECT_EQ(m.text, expected[i].text);
    EXPECT_EQ(m.rank_before, expected[i].before);
    EXPECT_EQ(m.rank_after, expected[i].after);
  }
  EXPECT_EQ(h->markers[1].id, 1);
  EXPECT_EQ(h->markers[1].by, "Aide");
  EXPECT_EQ(h->markers[3].id, std::nullopt);
  EXPECT_EQ(h->markers[3].by, std::nullopt);

  // Without a product there are no notes; a product without rows has none either.
  auto none = history({1}, 30, std::nullopt);
  ASSERT_TRUE(none);
  // The five markers less the two notes: two versions and the gap.
  EXPECT_EQ(none->markers.size(), 3u);
  EXPECT_EQ(history({1}, 30, 77)->markers.size(), 3u);
}

TEST_F(KeywordHistoryTest, AQueryWithoutRowsIsNotAnError) {
  note(1, std::nullopt, today, "product note");
  auto h = history({1}, 30, 1, 999);
  ASSERT_TRUE(h) << debug_text(h.error());
  EXPECT_EQ(h->series[0].points, DaySlots(30));
  EXPECT_FALSE(h->best);
  EXPECT_FALSE(h->first_day);
  ASSERT_EQ(h->markers.size(), 1u);
  EXPECT_EQ(h->markers[0].kind, "note");
}

TEST_F(KeywordHistoryTest, JsonFormUsesThePageKeys) {
  watch(1, today - 5);
  check(1, today - 1);
  rank(1, 1, today - 1, 4);
  note(7, std::nullopt, today - 1, "n");
  auto h = history({1}, 2);
  ASSERT_TRUE(h);
  const nlohmann::json j = *h;
  EXPECT_EQ(j["from"], day_text(today - 1));
  EXPECT_EQ(j["series"][0]["points"], nlohmann::json::parse("[4,null]"));
  EXPECT_EQ(j["series"][0]["app"]["key"], "101");
  EXPECT_EQ(j["best"],
            nlohmann::json::parse(fmt::format(R"({{"rank":4,"day":"{}"}})", day_text(today - 1))));
  EXPECT_EQ(j["firstDay"], day_text(today - 1));
  EXPECT_EQ(j["markers"][0], nlohmann::json::parse(fmt::format(
                                 R"({{"id":7,"day":"{}","kind":"note","text":"n","by":"you",)"
                                 R"("rankBefore":4,"rankAfter":null}})",
                                 day_text(today - 1))));
}

// The stored list holds store keys, and each is matched to an App Store row, keeping the list's
// order. Of ten keys two find none, so eight apps come back; the total of 321 is stored apart and
// does not follow the list's length.
TEST_F(KeywordHistoryTest, DayAnswersTheTopListsAppStoreApps) {
  // Ten ids: 109 is only a Google Play key, 555 has no row at all.
  check(1, today - 1, {105, 101, 109, 102, 555, 103, 104, 106, 107, 108}, 321);
  auto d = keyword_day(t.db(), 1, today - 1);
  ASSERT_TRUE(d) << debug_text(d.error());
  EXPECT_EQ(d->day, day_text(today - 1));
  EXPECT_EQ(d->total, 321);
  std::vector<std::string> keys;
  for (const App& app : d->apps) keys.push_back(app.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"105", "101", "102", "103", "104", "106", "107", "108"}));

  // A list whose last byte still says "more": the unfinished number is dropped.
  Blob cut = write_id_list(std::vector<std::uint64_t>{101, 102});
  // In LEB128 a set high bit says another byte follows, and here none does. The two whole numbers
  // before it must still be read.
  cut.push_back(0x83);
  check_blob(1, today - 2, cut, 2);
  d = keyword_day(t.db(), 1, today - 2);
  ASSERT_TRUE(d) << debug_text(d.error());
  ASSERT_EQ(d->apps.size(), 2u);
  EXPECT_EQ(d->apps[1].key, "102");

  auto none = keyword_day(t.db(), 1, today);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->apps.empty());
  EXPECT_EQ(none->total, std::nullopt);
  EXPECT_EQ(nlohmann::json(*none).dump(),
            fmt::format(R"({{"apps":[],"day":"{}","total":null}})", day_text(today)));
}

}  // namespace
}  // namespace quorvix::db
