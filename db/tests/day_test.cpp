/*
 * Checks the conversions between instants, day numbers counted from 1970-01-01, and date texts.
 * ScopedTz sets the zone that the one-argument day_of works in, so it must be in place before the
 * call. Expected instants are built from UTC dates by parse_day, which is itself checked against
 * fixed day numbers further down.
 */
#include "db/day.h"
#include "testing/scoped_tz.h"

#include <gtest/gtest.h>

#include <date/tz.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace quorvix::db {
namespace {

using testing::ScopedTz;

// The date must be valid, as the result is used unchecked. 2024-03-10 at 04:30 is 19'792 * 86'400
// + 16'200 = 1'710'045'000.
std::int64_t at(std::string_view utc_date, int hour, int minute) {
  return *parse_day(utc_date) * 86'400 + hour * 3600 + minute * 60;
}

TEST(Day, LocalDateAroundDaylightSavingChanges) {
  // Instants sit close to local midnight, where a wrong offset changes the date: 04:30 UTC on 11
  // March is 00:30 in New York at -4, but would be 23:30 the day before at -5.
  struct Case {
    const char* zone;
    std::int64_t instant;
    std::string_view local;
  } cases[] = {
      // New York leaves EST (-5) for EDT (-4) at 07:00 UTC on 10 March 2024.
      {"America/New_York", at("2024-03-10", 4, 30), "2024-03-09"},
      {"America/New_York", at("2024-03-11", 3, 59), "2024-03-10"},
      {"America/New_York", at("2024-03-11", 4, 30), "2024-03-11"},
      // Back to EST at 06:00 UTC on 3 November 2024.
      {"America/New_York", at("2024-11-04", 4, 30), "2024-11-03"},
      // Berlin: CET (+1) to CEST (+2) on 31 March, back on 27 October 2024.
      {"Europe/Berlin", at("2024-03-30", 23, 30), "2024-03-31"},
      {"Europe/Berlin", at("2024-10-26", 22, 30), "2024-10-27"},
      {"Europe/Berlin", at("2024-10-27", 22, 30), "2024-10-27"},
      // Early morning east of Greenwich, no daylight saving.
      {"Asia/Tokyo", at("2024-06-01", 20, 0), "2024-06-02"},
      {"UTC", at("2024-06-01", 23, 59), "2024-06-01"},
      {"Pacific/Kiritimati", at("2024-12-31", 10, 0), "2025-01-01"},
      {"America/Los_Angeles", at("1970-01-01", 3, 0), "1969-12-31"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.zone);
    EXPECT_EQ(day_text(day_of(c.instant)), c.local) << c.zone << " " << c.instant;
    // Naming the zone outright must agree with taking it from the environment.
    EXPECT_EQ(day_of(c.instant, *date::locate_zone(c.zone)), day_of(c.instant)) << c.zone;
  }
  {
    ScopedTz tz(":Europe/Berlin");
    EXPECT_EQ(day_text(day_of(at("2024-03-30", 23, 30))), "2024-03-31");
  }
}

TEST(Day, InstantsBeyondTheCalendarFallBackToWholeDays) {
  ScopedTz tz("Asia/Tokyo");
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(day_of(kMax), kMax / 86'400);
  // Division rounds toward zero, so this is -106'751'991'167'300, one more than rounding down
  // would give. Tokyo's offset is not applied.
  EXPECT_EQ(day_of(kMin), kMin / 86'400);
}

TEST(Day, TextAndParsing) {
  struct Case {
    std::int64_t day;
    std::string_view text;
  } cases[] = {{0, "1970-01-01"},       {-1, "1969-12-31"}, {365, "1971-01-01"},
               {789, "1972-02-29"},     {59, "1970-03-01"}, {19'782, "2024-02-29"},
               {-719'468, "0000-03-01"}};
  for (auto [day, text] : cases) {
    EXPECT_EQ(day_text(day), text);
    auto parsed = parse_day(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, day) << text;
  }
  // Runs from 0000-01-01 to the end of 9999. The steps do not land on day -1, so -1 can stand for
  // a failed parse.
  for (std::int64_t day = -719'528; day <= 2'932'896; day += 997) {
    EXPECT_EQ(parse_day(day_text(day)).value_or(-1), day) << day;
  }
  // The form is exact: four, two and two digits with dashes, nothing around them, and a day that
  // exists.
  for (std::string_view bad :
       {"2023-02-29", "2024-13-01", "", "2024-01-01 ", "2024-01-01x", "2024-1-01", "2024-01-1",
        "+024-01-01", "2024/01/01", "2024-00-10", "2024-04-31", " 2024-01-01"}) {
    auto parsed = parse_day(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(parsed.error().text, "That is not a date.");
  }
}

}  // namespace
}  // namespace quorvix::db
