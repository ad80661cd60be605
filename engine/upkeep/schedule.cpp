#include "engine/upkeep/schedule.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>

#include "db/day.h"
#include "engine/settings/settings.h"

namespace quorvix::engine {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The instant of a local date-time: the earlier of two, none when it does not occur.
std::optional<std::int64_t> instant_of(const date::time_zone& zone, date::local_seconds local) {
  const date::local_info info = zone.get_info(local);
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      return (local - info.first.offset).time_since_epoch().count();
    case date::local_info::nonexistent:
    default:
      return std::nullopt;
  }
}

date::local_days local_date(const date::time_zone& zone, std::int64_t at) {
  return date::floor<date::days>(zone.to_local(date::sys_seconds{seconds{at}}));
}

}  // namespace

std::int64_t check_clock_time(std::string_view check_at) {
  if (auto t = clock_time(check_at)) return t->first * 3600 + t->second * 60;
  return kDefaultCheckAt;
}

std::int64_t next_due(std::int64_t after, std::int64_t at, const date::time_zone& zone) {
  date::local_days day = local_date(zone, after);
  // Every date has a candidate but one whose clock time a change skips twice over, so a
  // few dates always reach one.
  for (int i = 0; i < 8; ++i, day += date::days{1}) {
    const date::local_seconds wanted = day + seconds{at};
    std::optional<std::int64_t> candidate = instant_of(zone, wanted);
    if (!candidate) candidate = instant_of(zone, wanted + hours{1});
    if (candidate && *candidate > after) return *candidate;
  }
  return after + 86'400;
}

std::int64_t next_due(std::int64_t after, std::int64_t at) {
  return next_due(after, at, db::local_zone());
}

std::int64_t last_due(std::int64_t now, std::int64_t at, const date::time_zone& zone) {
  std::int64_t due = next_due(now - 172'800, at, zone);
  for (std::int64_t later = next_due(due, at, zone); later <= now;
       later = next_due(due, at, zone)) {
    due = later;
  }
  return due;
}

std::int64_t last_due(std::int64_t now, std::int64_t at) {
  return last_due(now, at, db::local_zone());
}

std::int64_t digest_due(std::int64_t now, bool weekly, const date::time_zone& zone) {
  const date::local_seconds local = zone.to_local(date::sys_seconds{seconds{now}});
  date::local_days day = date::floor<date::days>(local);
  if (local - day < seconds{kDigestAt}) day -= date::days{1};
  if (weekly) {
    // Monday is 1 in the C encoding, Sunday 0.
    day -= date::days{(date::weekday{day}.c_encoding() + 6) % 7};
  }
  return instant_of(zone, day + seconds{kDigestAt}).value_or(0);
}

}  // namespace quorvix::engine
