#pragma once

// The keyword checks whose last search failed, for the queries that some product tracks.

#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

inline constexpr std::int64_t kFailedChecksShown = 200;

struct FailedCheck {
  std::int64_t query_id = 0;
  std::string text;  // the keyword as the user wrote it
  std::string country;
  std::int64_t at = 0;  // when the failure was recorded
  std::string reason;
  bool has_old = false;  // an earlier answer of the query is stored
  friend bool operator==(const FailedCheck&, const FailedCheck&) = default;
};

// The newest failures of tracked queries first, at most kFailedChecksShown.
DbResult<std::vector<FailedCheck>> failed_checks(Db& db);

}  // namespace quorvix::db
