/*
 * Checks how stored rating rows become a list of days, a per-country summary and star totals,
 * using a test database and a fixed clock. The fixture puts in one app, tests add rows by their
 * distance from today, and the reads get the same clock, so both sides agree on which day today
 * is. A summary of n days covers today and the n-1 days before it, and also reads the day before
 * those as a base for gains. Googletest builds a new fixture, and with it a new TestDb, for each
 * test.
 */
#include "db/observations/ratings.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "db/observations/charts.h"
#include "testing/log_capture.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;
using Trend = std::vector<std::optional<double>>;
using PerDay = std::vector<std::optional<std::int64_t>>;

// Passed to the reads in place of the real clock; kToday comes from it through day_of, and rows
// are placed relative to that day.
constexpr std::int64_t kNow = 1'700'038'800;
const std::int64_t kToday = day_of(kNow);

class Ratings : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec("INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Habits',0)");
  }

  // A row `ago` days before today; `average` and `stars` are SQL text ("NULL" for none).
  void row(std::string_view country, std::int64_t ago, std::string_view average, std::int64_t count,
           std::string_view stars = "NULL") {
    // A negative `ago` gives a day after today. Average and stars go into the statement as they
    // are, so a text value must bring its own SQL quotes.
    t.exec(fmt::format("INSERT INTO ratings VALUES (1,'{}',{},{},{},{})", country, kToday - ago,
                       average, count, stars));
  }

  RatingSummary summary(std::vector<std::string> countries, std::int64_t days) {
    auto got = rating_summary(t.db(), 1, countries, days, kNow);
    // The streamed error() is evaluated only when the check fails, so it is not called on a good
    // result. After a failure the test goes on with an empty summary.
    EXPECT_TRUE(got) << debug_text(got.error());
    return got ? *got : RatingSummary{};
  }

  TestDb t;
};

TEST_F(Ratings, DaysAreListedOldestFirstFromTheCutOff) {
  row("us", 3, "4.1", 90);
  row("us", 0, "4", 110);  // an integer average reads as its float value
  row("us", 1, "NULL", 100);
  row("de", 0, "3.0", 5);

  // The cut-off is today minus `days`, so zero days still includes today. The German row of the
  // same day must stay out.
  auto today_only = rating_days(t.db(), 1, "us", 0, kNow);
  ASSERT_TRUE(today_only) << debug_text(today_only.error());
  EXPECT_EQ(*today_only, (std::vector<RatingDay>{{day_text(kToday), 4.0, 110}}));

  // The rows went in out of day order, so the sorting is the read's work. A day with no average
  // keeps its count, and days without a row are left out, not filled in.
  auto week = rating_days(t.db(), 1, "us", 7, kNow);
  ASSERT_TRUE(week);
  EXPECT_EQ(*week, (std::vector<RatingDay>{{day_text(kToday - 3), 4.1, 90},
                                           {day_text(kToday - 1), std::nullopt, 100},
                                           {day_text(kToday), 4.0, 110}}));

  // Today minus the int64 minimum does not fit in 64 bits, so the range check also guards the
  // cut-off arithmetic.
  for (std::int64_t days : {-1L, kMaxPeriodDays + 1, std::numeric_limits<std::int64_t>::min()}) {
    auto refused = rating_days(t.db(), 1, "us", days, kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
  }

  row("us", 2, "'good'", 95);  // the column keeps a text that reads as no number
  auto text_average = rating_days(t.db(), 1, "us", 7, kNow);
  // One unreadable value inside the window fails the whole read; no partial list comes back.
  ASSERT_FALSE(text_average);
  EXPECT_EQ(text_average.error().kind, DbErrorKind::Sql);
}

TEST_F(Ratings, SummaryOfOneCountry) {
  row("us", 2, "4.0", 100);  // the day before the period: oldest row and a day before
  row("us", 1, "4.2", 110);
  row("us", 0, "4.3", 105);  // a fall adds nothing
  RatingSummary s = summary({"us"}, 2);
  EXPECT_EQ(s.from, day_text(kToday - 1));
  EXPECT_EQ(s.total, 105);
  // Yesterday gained 110-100 = 10; today's 105-110 is negative and shows as 0.
  EXPECT_EQ(s.new_per_day, (PerDay{10, 0}));
  ASSERT_EQ(s.countries.size(), 1u);
  const CountryRatings& us = s.countries[0];
  EXPECT_EQ(us.country, "us");
  EXPECT_EQ(us.average, 4.3);
  EXPECT_EQ(us.count, 105);
  // Net change from the oldest row read to the newest, 105-100, so the fall does count here,
  // unlike in new_per_day.
  EXPECT_EQ(us.gained, 5);
  EXPECT_EQ(us.trend, (Trend{4.2, 4.3}));
  EXPECT_EQ(s.stars, std::nullopt);
}

TEST_F(Ratings, NewPerDayCountsOnlyDaysWithADayBefore) {
  row("us", 3, "4.0", 100);
  row("us", 1, "NULL", 120);
  RatingSummary s = summary({"us"}, 3);
  // The period is today-2 to today. The rise from 100 to 120 spans a gap on today-2, so it cannot
  // be put on a single day.
  EXPECT_EQ(s.new_per_day, (PerDay{std::nullopt, std::nullopt, std::nullopt}));
  // today-1 has a row but no average, and looks the same in the trend as a day with no row.
  EXPECT_EQ(s.countries[0].trend, (Trend{std::nullopt, std::nullopt, std::nullopt}));
  // Two rows are enough for gained, whether or not their days are neighbours: 120-100.
  EXPECT_EQ(s.countries[0].gained, 20);

  // A second country with rows on both sides of today-1 marks that day, even with no gain.
  row("de", 2, "3.0", 50);
  row("de", 1, "3.5", 50);
  s = summary({"us", "de"}, 3);
  EXPECT_EQ(s.new_per_day, (PerDay{std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(s.total, 170);
}

TEST_F(Ratings, StarsComeFromEachCountrysNewestRowThatHasThem) {
  row("us", 2, "4.0", 10, "'[1,2,3,4,5]'");
  row("us", 1, "4.0", 11, "'[ 10 , 20,30,40,50 ]'");
  row("us", 0, "4.0", 12);  // no per-star counts on the newest read
  row("de", 0, "4.0", 3, "'[100,0,0,0,1]'");
  row("fr", 0, "4.0", 3);
  RatingSummary s = summary({"us", "de", "fr"}, 7);
  // The sum of us (10,20,30,40,50, from its row of today-1) and de (100,0,0,0,1); fr adds nothing.
  EXPECT_EQ(s.stars, (StarCounts{110, 20, 30, 40, 51}));

  // Only the newest text that reads counts: an older broken one does no harm, and a broken
  // newest one is logged and passed over for the one before it.
  row("it", 3, "4.0", 1, "'[1,2]'");
  row("it", 2, "4.0", 1, "'[0,0,0,0,1]'");
  s = summary({"it"}, 7);
  EXPECT_EQ(s.stars, (StarCounts{0, 0, 0, 0, 1}));
  row("it", 1, "4.0", 5, "'[0,0,0,0,1.0]'");
  // Capturing starts only now, so the one line expected below comes from the next summary. The 1.0
  // just stored is what breaks: it is a number, but not an integer.
  testing::LogCapture log;
  s = summary({"it", "us"}, 7);
  EXPECT_EQ(s.stars, (StarCounts{10, 20, 30, 40, 51}));
  // Counts come from the newest rows even where their star text is broken or missing: 5 for it, 12
  // for us.
  EXPECT_EQ(s.total, 17);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning ratings: per-star counts of app 1 in it"))
      << log.lines()[0];

  // With no readable text left, the stars are null and the rest is still answered.
  row("nl", 0, "3.0", 2, "''");
  s = summary({"nl"}, 7);
  EXPECT_EQ(s.stars, std::nullopt);
  EXPECT_EQ(s.total, 2);
}

TEST(StarCounts, FiveIntegersOnly) {
  EXPECT_EQ(read_star_counts(" [5,4,3,2,1] "), (StarCounts{5, 4, 3, 2, 1}));
  // 5.5 and 1e2 fail because they are not written as integers, and the last case is one more than
  // an int64 holds.
  for (std::string_view bad :
       {"", "[]", "[1,2,3,4]", "[1,2,3,4,5,6]", "[1,2,3,4,5.5]", "[1,2,3,4,1e2]", "[1,2,3,4,null]",
        "{}", "[1,2,3,4,5] x", "[1,2,3,4,9223372036854775808]"}) {
    auto read = read_star_counts(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().kind, DbErrorKind::Json) << bad;
  }
}

TEST_F(Ratings, CountriesSortByCountStably) {
  row("us", 0, "4.0", 50);
  row("de", 0, "4.0", 80);
  row("fr", 0, "4.0", 50);
  RatingSummary s = summary({"us", "jp", "de", "fr"}, 1);
  std::vector<std::string> order;
  for (const CountryRatings& c : s.countries) order.push_back(c.country);
  // us and fr tie at 50 and keep the order in which they were asked for; jp has no rows, counts as
  // 0 and comes last.
  EXPECT_EQ(order, (std::vector<std::string>{"de", "us", "fr", "jp"}));
  const CountryRatings& jp = s.countries[3];
  // A country without rows gets an empty trend, not one null for each day.
  EXPECT_EQ(jp, (CountryRatings{"jp", std::nullopt, 0, std::nullopt, {}}));
  EXPECT_EQ(s.total, 180);
}

TEST_F(Ratings, EmptyAndZeroPeriods) {
  RatingSummary none = summary({}, 3);
  EXPECT_EQ(none.total, 0);
  EXPECT_TRUE(none.countries.empty());
  // The list has the length of the period even when no country is asked for.
  EXPECT_EQ(none.new_per_day, (PerDay(3, std::nullopt)));
  EXPECT_EQ(none.stars, std::nullopt);

  row("us", 1, "4.0", 90);
  row("us", 0, "4.5", 100, "'[1,1,1,1,1]'");
  RatingSummary zero = summary({"us"}, 0);
  // The start is today - days + 1, so zero days puts it after today and leaves the per-day lists
  // empty, while count, average and stars still come from today's row.
  EXPECT_EQ(zero.from, day_text(kToday + 1));
  EXPECT_TRUE(zero.new_per_day.empty());
  ASSERT_EQ(zero.countries.size(), 1u);
  EXPECT_TRUE(zero.countries[0].trend.empty());
  EXPECT_EQ(zero.countries[0].count, 100);
  EXPECT_EQ(zero.countries[0].average, 4.5);
  EXPECT_EQ(zero.countries[0].gained, std::nullopt);  // only today's row is read
  EXPECT_EQ(zero.total, 100);
  EXPECT_EQ(zero.stars, (StarCounts{1, 1, 1, 1, 1}));

  for (std::int64_t days :
       {-1L, -30L, kMaxPeriodDays + 1, std::numeric_limits<std::int64_t>::max()}) {
    auto refused = rating_summary(t.db(), 1, std::vector<std::string>{"us"}, days, kNow);
    ASSERT_FALSE(refused) << days;
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
  }
}

TEST_F(Ratings, RowsAfterTodayAreNewestButOutsideThePeriod) {
  row("us", 1, "4.0", 100);
  row("us", 0, "4.1", 104);
  row("us", -1, "4.9", 130);  // written before the clock moved back
  RatingSummary s = summary({"us"}, 2);
  // Tomorrow's row is the newest, so it gives the count and average, and gained is 130-100.
  EXPECT_EQ(s.countries[0].count, 130);
  EXPECT_EQ(s.countries[0].average, 4.9);
  EXPECT_EQ(s.countries[0].gained, 30);
  EXPECT_EQ(s.countries[0].trend, (Trend{4.0, 4.1}));
  // The per-day lists end at today. There is no row for today-2, so yesterday has no gain to show;
  // today has 104-100.
  EXPECT_EQ(s.new_per_day, (PerDay{std::nullopt, 4}));
}

}  // namespace
}  // namespace quorvix::db
