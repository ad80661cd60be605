#pragma once

// Clock arithmetic of the scheduler in the computer's time zone. A clock time that a
// daylight-saving change skips falls one hour later; one that it repeats counts once, at
// the earlier instant.

#include <cstdint>
#include <optional>
#include <string_view>

namespace date {
class time_zone;
}

namespace quorvix::engine {

inline constexpr std::int64_t kDefaultCheckAt = 6 * 3600;  // 06:00
inline constexpr std::int64_t kDigestAt = 9 * 3600;        // 09:00

// Seconds after midnight of a "%H:%M" clock time; 06:00 when it does not read.
std::int64_t check_clock_time(std::string_view check_at);

// The first instant strictly after `after` whose local time is `at` seconds after midnight.
std::int64_t next_due(std::int64_t after, std::int64_t at, const date::time_zone& zone);
std::int64_t next_due(std::int64_t after, std::int64_t at);

// The latest instant not after `now` whose local time is `at`.
std::int64_t last_due(std::int64_t now, std::int64_t at, const date::time_zone& zone);
std::int64_t last_due(std::int64_t now, std::int64_t at);

// The 09:00 of the digest that is due at `now`: today's once it has passed, else
// yesterday's; for a weekly digest the Monday's at or before that date. 0 when 09:00 does
// not occur on that date, so no digest is due for it.
std::int64_t digest_due(std::int64_t now, bool weekly, const date::time_zone& zone);

}  // namespace quorvix::engine
