/*
 * Checks how chart_movers compares the newest list of a chart with the oldest one inside the
 * look-back and sorts apps into up, down, new and gone, and how read_day_list parses one stored
 * list. The Movers tests store lists with day_list, run the comparison at the fixed time kNow, and
 * reduce the result with places to ids, places and release dates. Places count from 1, and the
 * expected vectors check order as well as content.
 */
#include "db/views/movers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "db/observations/charts.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;

constexpr std::int64_t kNow = 1'700'038'800;
// Lists are dated as offsets from this day, so what falls inside a look-back does not depend on
// the real clock.
const std::int64_t kToday = day_of(kNow);

struct Place {
  std::int64_t id;
  std::optional<std::int64_t> now, before;
  std::optional<std::string> released;
  bool operator==(const Place&) const = default;
  // GoogleTest finds this by argument lookup and uses it in failure messages, where -1 and "-"
  // stand for an absent value.
  friend void PrintTo(const Place& p, std::ostream* os) {
    *os << fmt::format("{{app {} now {} before {} released {}}}", p.id, p.now.value_or(-1),
                       p.before.value_or(-1), p.released.value_or("-"));
  }
};

std::vector<Place> places(const std::vector<Mover>& movers) {
  std::vector<Place> out;
  for (const Mover& m : movers) out.push_back({m.app.id, m.now, m.before, m.released});
  return out;
}

// Apps 1 to 9.
class Movers : public ::testing::Test {
 protected:
  // Ids above 9 must stay without a row: a later test uses 50, 60 and 70 as unknown apps.
  void SetUp() override {
    for (int id = 1; id <= 9; ++id) {
      t.exec(fmt::format(
          "INSERT INTO apps (id,store,key,name,seen_at) VALUES ({0},'ios','{0}','App {0}',0)", id));
    }
  }

  // The text goes between single quotes unescaped, so it must hold none itself. The chart named
  // here has to match the one movers() asks for.
  void day_list(std::int64_t day, std::string_view apps) {
    t.exec(fmt::format("INSERT INTO chart_days VALUES ('us','free','6014',{},'{}')", day, apps));
  }

  // A failure is recorded without ending the test, since ASSERT cannot be used in a function that
  // returns a value; the caller then sees an empty result.
  ChartMovers movers(std::int64_t days) {
    auto got = chart_movers(t.db(), "us", "free", "6014", days, kNow);
    EXPECT_TRUE(got) << debug_text(got.error());
    return got ? *got : ChartMovers{};
  }

  TestDb t;
};

// Entries that give no integer id are dropped without failing the list: 1.0 and "2" do not count
// as ids, and 9223372036854775808 is one more than int64 holds, so only 4 survives there. A bare 7
// is an id without a date, and values after the second are ignored.
TEST(DayList, ReadsEntriesLeniently) {
  struct Case {
    std::string_view text;
    std::vector<DayEntry> entries;
  } cases[] = {
      {"[]", {}},
      // Rows filled from the latest lists carry ratings counts as second values.
      {"[[12,3400],[15,null]]", {{12, std::nullopt}, {15, std::nullopt}}},
      {"[[3,\"2024-05-01\"],7,[8,\"2023-01-02\",\"x\"]]",
       {{3, "2024-05-01"}, {7, std::nullopt}, {8, "2023-01-02"}}},
      {" [\"x\",1.5,[],{},[1.0],[\"2\"],9223372036854775808,[4]] ", {{4, std::nullopt}}},
      {"[true,null,[-2,null]]", {{-2, std::nullopt}}},
  };
  for (const Case& c : cases) {
    auto read = read_day_list(c.text);
    ASSERT_TRUE(read) << c.text << ": " << debug_text(read.error());
    EXPECT_EQ(*read, c.entries) << c.text;
  }
  // Text that is not one complete JSON array is an error, even when it is valid JSON such as {} or
  // 1, and is not taken for an empty list.
  for (std::string_view bad : {"{}", "1", "", "[1] x", "[1"}) {
    auto read = read_day_list(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().kind, DbErrorKind::Json) << bad;
  }
}

TEST_F(Movers, SortsUpDownNewAndGone) {
  day_list(kToday - 5, R"([[1,null],[2,null],[3,null],[4,null],[5,null],[6,null]])");
  day_list(kToday - 3, R"([[9,null]])");  // a day between is not compared
  // 6 climbs by five; 1, 2 and 5 fall by one, three and two; 3 stays; 7 and 8 are new; 4 left.
  day_list(kToday, R"([[6,"2020-01-01"],[1,null],[3,null],[7,"2024-02-02"],[2,null],[8,null],)"
                   R"([5,null]])");
  ChartMovers m = movers(7);
  EXPECT_EQ(m.kind, "free");
  // The day between is counted here although its list plays no part in the comparison.
  EXPECT_EQ(m.days_read, 3);
  EXPECT_EQ(m.from, day_text(kToday - 5));
  EXPECT_EQ(m.to, day_text(kToday));
  EXPECT_EQ(places(m.up), (std::vector<Place>{{6, 1, 6, "2020-01-01"}}));
  // The biggest fall comes first: three places, then two, then one. App 3 is third in both lists
  // and so appears in no group.
  EXPECT_EQ(places(m.down),
            (std::vector<Place>{
                {2, 5, 2, std::nullopt}, {5, 7, 5, std::nullopt}, {1, 2, 1, std::nullopt}}));
  EXPECT_EQ(places(m.new_apps),
            (std::vector<Place>{{7, 4, std::nullopt, "2024-02-02"}, {8, 6, std::nullopt, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{4, std::nullopt, 4, std::nullopt}}));
  EXPECT_EQ(m.up.front().app.name, "App 6");
}

TEST_F(Movers, EqualMovesKeepTheNewerListsOrder) {
  day_list(kToday - 1, "[[1,null],[2,null],[3,null],[4,null],[5,null],[6,null]]");
  // 3 climbs by two, then 5 and 6 by three each; 2 falls; 1 and 4 are gone.
  day_list(kToday, "[[3,null],[5,null],[6,null],[2,null]]");
  ChartMovers m = movers(1);
  // 5 and 6 tie at three places, so today's order decides between them.
  EXPECT_EQ(places(m.up), (std::vector<Place>{{5, 2, 5, {}}, {6, 3, 6, {}}, {3, 1, 3, {}}}));
  EXPECT_EQ(places(m.down), (std::vector<Place>{{2, 4, 2, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{1, {}, 1, {}}, {4, {}, 4, {}}}));

  // 3 up with its release date, 1 down, 4 new, 2 gone.
  t.exec("DELETE FROM chart_days");
  day_list(kToday - 1, "[[1,null],[2,null],[3,null]]");
  day_list(kToday, R"([[3,"2024-05-01"],[1,null],[4,null]])");
  // A look-back of two days reaches a day without a list; the oldest list found, yesterday's, is
  // compared instead.
  m = movers(2);
  EXPECT_EQ(places(m.up), (std::vector<Place>{{3, 1, 3, "2024-05-01"}}));
  EXPECT_EQ(places(m.down), (std::vector<Place>{{1, 2, 1, {}}}));
  EXPECT_EQ(places(m.new_apps), (std::vector<Place>{{4, 3, {}, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{2, {}, 2, {}}}));
}

TEST_F(Movers, SkippedEntriesTakeNoPlace) {
  // The string and 1.5 take no place, so app 3 is second in both lists.
  day_list(kToday - 1, R"([[1,3400],[3,null],[2,null]])");
  day_list(kToday, R"([1,"x",1.5,[3,null],[9,7],[2,1]])");
  ChartMovers m = movers(1);
  EXPECT_TRUE(m.up.empty());
  // 2 goes from third to fourth. Had the skipped entries taken places, 3 would be fourth today and
  // show up here too.
  EXPECT_EQ(places(m.down), (std::vector<Place>{{2, 4, 3, {}}}));
  EXPECT_EQ(places(m.new_apps), (std::vector<Place>{{9, 3, {}, {}}}));
  EXPECT_TRUE(m.gone.empty());
}

TEST_F(Movers, RepeatedOldIdUsesItsFirstPlace) {
  day_list(kToday - 1, "[[1,null],[2,null],[1,null],[3,null]]");
  day_list(kToday, "[[3,null],[1,null]]");
  ChartMovers m = movers(1);
  // The repeat of 1 still fills third place, so 3 climbs from fourth. Were the later place of 1
  // used, it would seem to climb from 3 to 2 instead of falling from 1.
  EXPECT_EQ(places(m.up), (std::vector<Place>{{3, 1, 4, {}}}));
  EXPECT_EQ(places(m.down), (std::vector<Place>{{1, 2, 1, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{2, {}, 2, {}}}));

  // An app gone from the newer list is told once, at its first place.
  t.exec("DELETE FROM chart_days");
  day_list(kToday - 1, "[[2,null],[1,null],[2,null]]");
  day_list(kToday, "[[1,null]]");
  m = movers(1);
  EXPECT_EQ(places(m.up), (std::vector<Place>{{1, 1, 2, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{2, {}, 1, {}}}));
}

TEST_F(Movers, EmptyListsMakeEverythingNewOrGone) {
  // A stored empty list still counts as a day to compare with, unlike a day that has no list.
  day_list(kToday - 1, "[]");
  day_list(kToday, "[[2,null],[1,null]]");
  ChartMovers m = movers(1);
  EXPECT_EQ(places(m.new_apps), (std::vector<Place>{{2, 1, {}, {}}, {1, 2, {}, {}}}));
  EXPECT_TRUE(m.gone.empty());

  t.exec("UPDATE chart_days SET apps='[]' WHERE day=" + std::to_string(kToday));
  t.exec("UPDATE chart_days SET apps='[[2,null],[1,null]]' WHERE day=" +
         std::to_string(kToday - 1));
  m = movers(1);
  EXPECT_TRUE(m.new_apps.empty());
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{2, {}, 1, {}}, {1, {}, 2, {}}}));
}

TEST_F(Movers, LookBackAndTooFewDays) {
  ChartMovers none = movers(7);
  EXPECT_EQ(none.days_read, 0);
  EXPECT_EQ(none.from, std::nullopt);
  EXPECT_EQ(none.to, std::nullopt);

  day_list(kToday - 2, "[[1,null]]");
  day_list(kToday, "[[2,null]]");
  ChartMovers one = movers(1);  // yesterday and today: only today's list
  EXPECT_EQ(one.days_read, 1);
  EXPECT_EQ(one.from, std::nullopt);
  // With a single list there is nothing to compare, so app 2 is not reported as new.
  EXPECT_TRUE(one.new_apps.empty() && one.gone.empty());

  day_list(kToday - 1, "[[3,null]]");
  // Zero and negative periods act as one day. The lowest int64 is included because subtracting it
  // from a day number would overflow.
  for (std::int64_t days : {0L, 1L, -5L, std::numeric_limits<std::int64_t>::min()}) {
    ChartMovers m = movers(days);
    EXPECT_EQ(m.days_read, 2) << days;
    EXPECT_EQ(m.from, day_text(kToday - 1)) << days;
  }
  EXPECT_EQ(movers(2).days_read, 3);
  EXPECT_EQ(movers(kMaxPeriodDays).days_read, 3);

  // The longest period is itself accepted and one day more is refused. Called directly, since
  // movers() would record the expected error as a failure.
  auto huge = chart_movers(t.db(), "us", "free", "6014", kMaxPeriodDays + 1, kNow);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, DbErrorKind::Invalid);
}

TEST_F(Movers, AnAppWithoutARowIsLeftOutButABrokenListFails) {
  day_list(kToday - 1, "[[1,null],[50,null],[60,null]]");
  day_list(kToday, "[[60,null],[70,null],[2,null]]");
  ChartMovers m = movers(1);
  EXPECT_TRUE(m.up.empty());
  // 60 would have climbed from third to first, 70 would be new and 50 gone, but none has a row.
  // They still take places, so 2 stays third.
  EXPECT_EQ(places(m.new_apps), (std::vector<Place>{{2, 3, {}, {}}}));
  EXPECT_EQ(places(m.gone), (std::vector<Place>{{1, {}, 1, {}}}));

  t.exec("UPDATE chart_days SET apps='{\"a\":1}' WHERE day=" + std::to_string(kToday));
  auto broken = chart_movers(t.db(), "us", "free", "6014", 1, kNow);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, DbErrorKind::Json);
}

}  // namespace
}  // namespace quorvix::db
