#pragma once

// The text rows of the settings table: the settings record and the engine's small state
// ("paused", "slowed", "planned_at", ...).

#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::engine {

// The row's value read on a reader; none when it is missing or cannot be read.
std::optional<std::string> get_setting(db::Db& db, std::string_view key);

// Writes the row inside the caller's transaction, replacing an older value.
db::DbResult<void> put_setting(db::Writer& w, std::string_view key, std::string_view value);

}  // namespace quorvix::engine
