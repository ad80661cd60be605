#pragma once

// Reach: how soon the App Store suggests a keyword while it is typed in a country; one
// reading per country, keyword norm and local day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// What the reach job measured of a suggested keyword.
struct ReachMeasure {
  std::int64_t letters = 0;  // the fewest typed letters that bring it into the suggestions
  std::int64_t place = 0;    // its place among the suggestions for those letters
};

// The newest reading, with the letters of the one before.
struct ReachLatest {
  std::int64_t day = 0;
  std::optional<std::int64_t> letters;  // absent: not suggested even typed whole
  std::optional<std::int64_t> place;
  std::optional<std::int64_t> letters_before;
  friend bool operator==(const ReachLatest&, const ReachLatest&) = default;
};

// Stores the reading as that of now's local day (absent: not suggested), replacing one taken
// earlier that day.
DbResult<void> save_reach(Db& db, std::string_view country, std::string_view norm,
                          std::optional<ReachMeasure> measure, std::int64_t now);

DbResult<std::optional<std::int64_t>> last_reach_day(Db& db, std::string_view country,
                                                     std::string_view norm);

DbResult<std::optional<ReachLatest>> last_two_reach(Db& db, std::string_view country,
                                                    std::string_view norm);

// Whether a reading is due on now's local day: the newest reading's day plus 1, 3 or 7 days
// when the last one, two or three readings read the same; due at once without readings.
DbResult<bool> reach_due(Db& db, std::string_view country, std::string_view norm, std::int64_t now);

// Where one (country, norm) with readings stands on now's local day.
struct ReachStanding {
  std::string country;
  std::string norm;
  bool due = false;           // as reach_due answers
  std::int64_t last_day = 0;  // as last_reach_day answers
};

// Every (country, norm) that has readings, in byte order of country then norm: reach_due and
// last_reach_day for all of them in one pass over the table.
DbResult<std::vector<ReachStanding>> reach_standings(Db& db, std::int64_t now);

}  // namespace quorvix::db
