#pragma once

#include <optional>

#include "db/error.h"
#include "db/library/apps.h"
#include "db/sqlite.h"

namespace quorvix::db {

// The app read from the seven app columns starting at `first` (read_app), or none when
// the first of them, the app's id, is NULL, as under a LEFT JOIN.
DbResult<std::optional<App>> optional_app(const Statement& row, int first);

}  // namespace quorvix::db
