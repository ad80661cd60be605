/*
 * Checks the clock arithmetic for planned check runs and alert digests: local wall-clock times go
 * in and UTC instants come out. next_due looks forward from an instant and last_due and digest_due
 * look back, so the interesting cases lie at the edges: exactly at the time, in the hour the
 * clocks skip, and in the hour they repeat.
 */
#include "engine/upkeep/schedule.h"

#include <gtest/gtest.h>

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdint>

#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

using namespace std::chrono;
using date::local_days;
using date::sys_days;
using date::year_month_day;

// Expected instants are written in UTC, so they do not depend on the zone conversion being tested.
std::int64_t utc(int y, unsigned m, unsigned d, int h, int mi) {
  const sys_seconds t = sys_days{year_month_day{date::year{y}, date::month{m}, date::day{d}}} +
                        hours{h} + minutes{mi};
  return t.time_since_epoch().count();
}

// A local time of day as seconds since midnight.
constexpr std::int64_t hm(int h, int m) { return h * 3600 + m * 60; }

// Berlin: 2025-03-30 02:00 jumps to 03:00 (01:00 UTC); 2025-10-26 03:00 goes back to 02:00
// (01:00 UTC), so 02:00 to 03:00 that night comes twice.
class DueTest : public ::testing::Test {
 protected:
  quorvix::testing::ScopedTz tz_{"Europe/Berlin"};
};

// 06:00 in Berlin is 04:00 UTC in summer and 05:00 in winter. In the gap 02:30 does not exist and
// becomes 03:30, which is 01:30 UTC. In the repeated hour the first 02:30, at 00:30 UTC, counts
// and the second is passed over.
TEST_F(DueTest, NextDueIsStrictlyAfterWithTheDaylightSavingRule) {
  struct Case {
    const char* what;
    std::int64_t after, at, want;
  } cases[] = {
      {"later today", utc(2025, 6, 15, 3, 0), hm(6, 0), utc(2025, 6, 15, 4, 0)},
      {"exactly at the time: the next day", utc(2025, 6, 15, 4, 0), hm(6, 0),
       utc(2025, 6, 16, 4, 0)},
      {"one second before", utc(2025, 6, 15, 4, 0) - 1, hm(6, 0), utc(2025, 6, 15, 4, 0)},
      {"winter offset", utc(2025, 1, 10, 12, 0), hm(6, 0), utc(2025, 1, 11, 5, 0)},
      {"in the gap: an hour later", utc(2025, 3, 29, 12, 0), hm(2, 30), utc(2025, 3, 30, 1, 30)},
      {"the gap's start: an hour later", utc(2025, 3, 29, 12, 0), hm(2, 0), utc(2025, 3, 30, 1, 0)},
      {"after the moved time: the next day", utc(2025, 3, 30, 1, 30), hm(2, 30),
       utc(2025, 3, 31, 0, 30)},
      {"repeated hour: the earlier", utc(2025, 10, 25, 12, 0), hm(2, 30), utc(2025, 10, 26, 0, 30)},
      {"the repeat is not a second due time", utc(2025, 10, 26, 0, 30), hm(2, 30),
       utc(2025, 10, 27, 1, 30)},
      {"just before midnight", utc(2025, 6, 15, 21, 0), hm(23, 59), utc(2025, 6, 15, 21, 59)},
  };
  for (const Case& c : cases) EXPECT_EQ(next_due(c.after, c.at), c.want) << c.what;
}

// Unlike next_due, an instant exactly at the time counts. At 01:45 UTC in the repeat the second
// 02:30 has also passed, yet the first stays the answer, so one night has one due time.
TEST_F(DueTest, LastDueIsTheLatestNotAfterNow) {
  struct Case {
    const char* what;
    std::int64_t now, at, want;
  } cases[] = {
      {"earlier today", utc(2025, 6, 15, 6, 40), hm(6, 0), utc(2025, 6, 15, 4, 0)},
      {"exactly now", utc(2025, 6, 15, 4, 0), hm(6, 0), utc(2025, 6, 15, 4, 0)},
      {"not yet today: yesterday", utc(2025, 6, 15, 3, 59), hm(6, 0), utc(2025, 6, 14, 4, 0)},
      {"the gap day's moved time", utc(2025, 3, 30, 9, 0), hm(2, 30), utc(2025, 3, 30, 1, 30)},
      {"during the repeat: the first instant", utc(2025, 10, 26, 1, 45), hm(2, 30),
       utc(2025, 10, 26, 0, 30)},
  };
  for (const Case& c : cases) EXPECT_EQ(last_due(c.now, c.at), c.want) << c.what;
}

// A one-digit hour is accepted; a missing colon, letters, hour 24 and minute 60 are not.
TEST_F(DueTest, ACheckTimeThatDoesNotReadIsSixOClock) {
  EXPECT_EQ(check_clock_time("20:15"), hm(20, 15));
  EXPECT_EQ(check_clock_time("7:05"), hm(7, 5));
  for (const char* bad : {"", "24:00", "6", "06:60", "ab:cd"}) {
    EXPECT_EQ(check_clock_time(bad), hm(6, 0)) << bad;
  }
}

TEST(DigestDue, DailyAndWeeklyNineOClock) {
  const date::time_zone* berlin = date::locate_zone("Europe/Berlin");
  // 2025-06-18 is a Wednesday; Berlin is UTC+2 then.
  EXPECT_EQ(digest_due(utc(2025, 6, 18, 8, 0), false, *berlin), utc(2025, 6, 18, 7, 0));
  // One minute before 09:00 the latest due time is still yesterday's.
  EXPECT_EQ(digest_due(utc(2025, 6, 18, 6, 59), false, *berlin), utc(2025, 6, 17, 7, 0));
  // With true the due time is Monday's, so Wednesday the 18th goes back to the 16th.
  EXPECT_EQ(digest_due(utc(2025, 6, 18, 8, 0), true, *berlin), utc(2025, 6, 16, 7, 0));
  // A Monday before 09:00 belongs to the week before.
  EXPECT_EQ(digest_due(utc(2025, 6, 16, 6, 0), true, *berlin), utc(2025, 6, 9, 7, 0));
  // Exactly 09:00 already belongs to the new week.
  EXPECT_EQ(digest_due(utc(2025, 6, 16, 7, 0), true, *berlin), utc(2025, 6, 16, 7, 0));
}

TEST(DigestDue, NineOClockInAGapIsNoDueTime) {
  // Samoa skipped 2011-12-30 entirely: midnight of the 29th was followed by the 31st.
  const date::time_zone* apia = date::locate_zone("Pacific/Apia");
  const std::int64_t dec31_0800 =
      apia->to_sys(local_days{date::year{2011} / 12 / 31} + hours{8}).time_since_epoch().count();
  // At 08:00 on the 31st today's 09:00 is still to come and yesterday's never was. The answer is
  // 0, not the 29th.
  EXPECT_EQ(digest_due(dec31_0800, false, *apia), 0);
  // Neither 06:00 nor 07:00 exists that date, so the next check is on the 31st.
  const std::int64_t dec29_2000 =
      apia->to_sys(local_days{date::year{2011} / 12 / 29} + hours{20}).time_since_epoch().count();
  // dec31_0800 is 08:00 local time, so two hours less is 06:00 on the same day.
  EXPECT_EQ(next_due(dec29_2000, hm(6, 0), *apia), dec31_0800 - 2 * 3600);
}

}  // namespace
}  // namespace quorvix::engine
