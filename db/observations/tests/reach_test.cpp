/*
 * Tests when a keyword's reading in a country is due again, and how readings are saved and read
 * back. Days are small plain numbers turned into times by secs_on, so a case can name the exact
 * day on which a reading falls due. The waiting rule is checked for one pair at a time, and the
 * list of standings is then held against those single reads, so the two ways of computing it
 * cannot drift apart.
 */
#include "db/observations/reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// A time whose local day is `day`.
std::int64_t secs_on(std::int64_t day) {
  // Starts at noon UTC and moves by whole hours until day_of agrees, since the local day can
  // differ from the UTC day. At UTC+13, noon UTC is already 01:00 of the next day, and two steps
  // back give 23:00 of the wanted one.
  std::int64_t s = day * 86'400 + 43'200;
  while (day_of(s) > day) s -= 3600;
  while (day_of(s) < day) s += 3600;
  return s;
}

struct Row {
  std::int64_t day;
  std::optional<std::int64_t> letters, place;
};

class ReachTest : public ::testing::Test {
 protected:
  void readings(const std::vector<Row>& rows) {
    // Clears the table first, so that one case's rows do not count in the next.
    t_.exec("DELETE FROM reach");
    for (const Row& r : rows) {
      auto n = [](std::optional<std::int64_t> v) { return v ? std::to_string(*v) : "NULL"; };
      t_.exec(fmt::format("INSERT INTO reach VALUES ('us','notes',{},{},{})", r.day, n(r.letters),
                          n(r.place)));
    }
  }
  bool due_on(std::int64_t day) {
    auto due = reach_due(t_.db(), "us", "notes", secs_on(day));
    // A failed read is reported here; without this check, the false returned below would look like
    // "not due".
    EXPECT_TRUE(due) << debug_text(due.error());
    return due.value_or(false);
  }
  testing::TestDb t_;
};

// Three equal readings in a row wait 7 days, two wait 3, and otherwise the wait is 1 day. Equal
// means both numbers match, and two absent readings are equal as well. The run is counted back
// from the newest row, so a match beyond a different reading does not help: absent, 1/1, absent on
// day 100 is due on 101.
TEST_F(ReachTest, WaitsLongerTheLongerTheReadingStaysTheSame) {
  struct Case {
    std::vector<Row> rows;
    std::int64_t first_due;
  } cases[] = {
      {{{100, 3, 2}, {95, 3, 2}, {90, 3, 2}}, 107},
      {{{100, 3, 2}, {95, 3, 2}, {90, 4, 1}}, 103},
      {{{100, 3, 2}, {95, 4, 1}}, 101},
      {{{100, 3, 2}, {95, 3, 1}, {90, 3, 2}}, 101},
      {{{100, {}, {}}, {99, {}, {}}}, 103},
      {{{100, {}, {}}, {99, 1, 1}, {98, {}, {}}}, 101},
      {{{100, 2, 1}}, 101},
      // Only the last three count.
      {{{100, 3, 2}, {95, 3, 2}, {90, 3, 2}, {80, 3, 2}}, 107},
  };
  for (const Case& c : cases) {
    readings(c.rows);
    // Checking the day before as well pins the exact day, not just that the reading is due by
    // then.
    EXPECT_FALSE(due_on(c.first_due - 1)) << c.first_due;
    EXPECT_TRUE(due_on(c.first_due)) << c.first_due;
  }
  // With no reading stored, the pair is due at once, even on day 0.
  readings({});
  EXPECT_TRUE(due_on(0));
}

TEST_F(ReachTest, StandingsOfEveryPairAgreeWithTheOneByOneReads) {
  t_.exec(
      "INSERT INTO reach VALUES ('us','b',100,3,2),('us','b',95,3,2),('us','b',90,3,2),"
      "('us','b',80,3,2),('us','a',100,3,2),('us','a',95,4,1),('de','b',99,NULL,NULL),"
      "('us','ab',97,1,1)");
  // These days cross the change of us:a (due from 101) and of us:b (three equal readings, due from
  // 107), while de:b and us:ab are due throughout.
  for (std::int64_t day : {100, 101, 102, 103, 106, 107}) {
    auto standings = reach_standings(t_.db(), secs_on(day));
    ASSERT_TRUE(standings) << debug_text(standings.error());
    std::vector<std::string> order;
    for (const ReachStanding& s : *standings) {
      order.push_back(s.country + ":" + s.norm);
      EXPECT_EQ(s.due, reach_due(t_.db(), s.country, s.norm, secs_on(day)).value()) << s.norm;
      EXPECT_EQ(s.last_day, last_reach_day(t_.db(), s.country, s.norm).value()) << s.norm;
    }
    // Sorted by country and then keyword, with one entry for each pair however many rows it has.
    EXPECT_EQ(order, (std::vector<std::string>{"de:b", "us:a", "us:ab", "us:b"}));
  }
}

TEST_F(ReachTest, KeepsOneReadingADay) {
  const std::int64_t now = secs_on(19'000);
  ASSERT_TRUE(save_reach(t_.db(), "us", "notes", ReachMeasure{4, 2}, now));
  // A minute later on the same day: this reading replaces the first instead of adding a row, so no
  // earlier letters appear below.
  ASSERT_TRUE(save_reach(t_.db(), "us", "notes", ReachMeasure{3, 1}, now + 60));
  auto latest = last_two_reach(t_.db(), "us", "notes");
  ASSERT_TRUE(latest);
  EXPECT_EQ(*latest, (ReachLatest{19'000, 3, 1, std::nullopt}));
  EXPECT_EQ(last_reach_day(t_.db(), "us", "notes").value(), 19'000);

  // Not suggested: both numbers absent; the day before's letters come along.
  ASSERT_TRUE(save_reach(t_.db(), "us", "notes", std::nullopt, secs_on(19'001)));
  EXPECT_EQ(last_two_reach(t_.db(), "us", "notes").value(),
            (ReachLatest{19'001, std::nullopt, std::nullopt, 3}));
  // The earlier letters come from the reading just before, which was absent, so they are empty and
  // not the 3 from two days back.
  ASSERT_TRUE(save_reach(t_.db(), "us", "notes", ReachMeasure{5, 1}, secs_on(19'002)));
  EXPECT_EQ(last_two_reach(t_.db(), "us", "notes").value(),
            (ReachLatest{19'002, 5, 1, std::nullopt}));
  EXPECT_EQ(last_reach_day(t_.db(), "us", "notes").value(), 19'002);

  // Kept apart by country and keyword.
  EXPECT_EQ(last_reach_day(t_.db(), "de", "notes").value(), std::nullopt);
  // Keywords match whole, so "note" does not find "notes". Finding nothing is a good result
  // holding an empty optional, not an error.
  EXPECT_EQ(last_two_reach(t_.db(), "us", "note").value(), std::nullopt);
}

TEST_F(ReachTest, AStoredNumberOfAnotherTypeIsAnError) {
  t_.exec("INSERT INTO reach VALUES ('us','notes',100,'three',2)");
  EXPECT_FALSE(last_two_reach(t_.db(), "us", "notes"));
  // Day 200 is long past the wait, so a bad row could not be mistaken for a plain "not due".
  EXPECT_FALSE(reach_due(t_.db(), "us", "notes", secs_on(200)));
}

}  // namespace
}  // namespace quorvix::db
