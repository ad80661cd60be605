#pragma once

// Times are Unix seconds; a day is the number of whole days since 1970-01-01 of the local
// calendar date.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/error.h"

namespace date {
class time_zone;
}

namespace quorvix::db {

// The computer's time zone: the zone named by $TZ when it names one (read at each call,
// so tests can set it), else the system's zone.
const date::time_zone& local_zone();

// The local calendar day at the instant, with the UTC offset in force then.
std::int64_t day_of(std::int64_t secs);
std::int64_t day_of(std::int64_t secs, const date::time_zone& zone);

// "%Y-%m-%d" of 1970-01-01 plus the days.
std::string day_text(std::int64_t day);

// day_text of a stored day within the years 0000 to 9999, so that it reads back with
// parse_day; any other day is Invalid "That is not a date.".
DbResult<std::string> stored_day_text(std::int64_t day);

// Reads exactly "YYYY-MM-DD" as a real date; anything else is Invalid "That is not a date.".
DbResult<std::int64_t> parse_day(std::string_view text);

}  // namespace quorvix::db
