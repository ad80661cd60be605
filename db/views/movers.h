#pragma once

// What moved in one top chart over the last days: the oldest and the newest daily list of
// the period compared, with the apps that climbed, fell, entered and left.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"

namespace quorvix::db {

// One read entry of a daily chart list; its place is its 1-based position among them.
struct DayEntry {
  std::int64_t app_id = 0;
  std::optional<std::string> released;  // "%Y-%m-%d" as the chart job cut it

  bool operator==(const DayEntry&) const = default;
};

struct Mover {
  App app;
  std::optional<std::int64_t> now;      // none for an app that left
  std::optional<std::int64_t> before;   // none for an app that entered
  std::optional<std::string> released;  // of the newer entry; none for an app that left

  bool operator==(const Mover&) const = default;
};

struct ChartMovers {
  std::string kind;
  std::optional<std::string> from;  // none when fewer than two days were read
  std::optional<std::string> to;
  std::int64_t days_read = 0;
  std::vector<Mover> up;        // the biggest climb first
  std::vector<Mover> down;      // the biggest fall first
  std::vector<Mover> new_apps;  // in the newer list's order
  std::vector<Mover> gone;      // by their old place

  bool operator==(const ChartMovers&) const = default;
};

// Reads a daily list leniently: the text must be a JSON array, but an entry that is neither
// an app id nor an array starting with one takes no place. A string second value is the
// release date; anything else there means none.
DbResult<std::vector<DayEntry>> read_day_list(std::string_view text);

// Compares the oldest and newest daily list of the chart within the last `days` days
// (2 or more; smaller counts mean 1) and today. Invalid above kMaxPeriodDays. An app that
// moved but has no row is left out.
DbResult<ChartMovers> chart_movers(Db& db, std::string_view country, std::string_view kind,
                                   std::string_view category, std::int64_t days, std::int64_t now);

}  // namespace quorvix::db
