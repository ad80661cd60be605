#pragma once

// Reach readings: how soon the App Store suggests a keyword while it is typed.

#include <cstdint>
#include <optional>

#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// One reading of a keyword in a country as read back.
struct Reach {
  std::int64_t day = 0;
  std::optional<std::int64_t> letters;  // absent when not suggested even typed whole
  std::optional<std::int64_t> place;

  bool operator==(const Reach&) const = default;
};

// Steps a statement that selects day, letters and place in this order: the next reading,
// or none when the rows have ended.
DbResult<std::optional<Reach>> next_reach_row(Statement& st);

}  // namespace quorvix::db
