/*
 * Turns Unix seconds into local day numbers, counted from 1970-01-01, and day numbers into dates
 * and back. local_zone picks the zone, day_of applies its offset at that instant, and day_text,
 * stored_day_text and parse_day work without a zone. day_text does its own 64-bit arithmetic
 * instead of using the date library, so that it is not held to the library's years.
 */
#include "db/day.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

namespace quorvix::db {

namespace {

constexpr std::int64_t kSecsPerDay = 86'400;

const date::time_zone* system_zone() {
  // Looked up once per process, while local_zone reads TZ on every call.
  static const date::time_zone* zone = [] {
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return date::locate_zone("Etc/UTC");
    }
  }();
  return zone;
}

// Days of the civil date from its year, month and day (proleptic Gregorian).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 2025-03-01 gives era 5, yoe 25,
  // doy 0 and doe 9,131, so 730,485 + 9,131 - 719,468 = 20,148.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + static_cast<std::int64_t>(doe) - 719'468;
}

// Rounds down where / rounds toward zero: one second before 1970 is day -1, not day 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

// Instants the date library handles: years -32767 to 32767, with a day to spare.
constexpr std::int64_t kMinSecs = (days_from_civil(-32767, 1, 1) + 1) * kSecsPerDay;
constexpr std::int64_t kMaxSecs = (days_from_civil(32767, 12, 31) - 1) * kSecsPerDay;

}  // namespace

const date::time_zone& local_zone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    try {
      return *date::locate_zone(name);
    } catch (const std::exception&) {
      // Not a zone name (for instance a POSIX rule): fall back to the system's zone.
    }
  }
  return *system_zone();
}

std::int64_t day_of(std::int64_t secs) { return day_of(secs, local_zone()); }

std::int64_t day_of(std::int64_t secs, const date::time_zone& zone) {
  if (secs < kMinSecs || secs > kMaxSecs) return secs / kSecsPerDay;
  using namespace std::chrono;
  const date::sys_seconds instant{seconds{secs}};
  try {
    // The offset is the one in force at that instant, so it follows summer time. At 23:30 UTC with
    // +1 hour, 84,600 + 3,600 = 88,200 falls on day 1.
    const auto offset = zone.get_info(instant).offset.count();
    return floor_div(secs + offset, kSecsPerDay);
  } catch (const std::exception&) {
    return secs / kSecsPerDay;
  }
}

std::string day_text(std::int64_t day) {
  // The civil-from-days algorithm over 64-bit numbers, so no day number is out of range.
  const std::int64_t z = day + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: 0 is March and 10 is January, and for January and February the
  // year goes up by one again.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  if (y < 0) return fmt::format("-{:04}-{:02}-{:02}", -y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

DbResult<std::string> stored_day_text(std::int64_t day) {
  // 0000-01-01 and 9999-12-31 as day numbers.
  constexpr std::int64_t kFirst = -719'528;
  // These bounds keep the year at four digits, so stored days sort as text in date order.
  constexpr std::int64_t kLast = 2'932'896;
  if (day < kFirst || day > kLast) return std::unexpected(DbError::invalid("That is not a date."));
  return day_text(day);
}

DbResult<std::int64_t> parse_day(std::string_view text) {
  auto invalid = [] { return std::unexpected(DbError::invalid("That is not a date.")); };
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return invalid();
  auto number = [&](std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d)) return invalid();
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                                 date::day{static_cast<unsigned>(d)}};
  // "2025-02-30" has the right shape and digits but fails here.
  if (!ymd.ok()) return invalid();
  return static_cast<std::int64_t>(date::sys_days{ymd}.time_since_epoch().count());
}

}  // namespace quorvix::db
