#pragma once

// Watched apps: the store apps whose search ranks are written down, each since its first day.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// Watches the app from the day of `at`, inside the caller's transaction. The first time only,
// an App Store app's ranks are filled in from the stored daily lists and last answers; an
// existing rank row is kept.
DbResult<void> watch_app(Writer& w, std::int64_t app_id, std::int64_t at);

// The 1-based place of the id in a stored id list; none when it is not there, also when the
// list ends inside a number.
std::optional<std::int64_t> list_place(std::span<const std::uint8_t> list, std::uint64_t id);

inline constexpr std::int64_t kNeverWatched = std::numeric_limits<std::int64_t>::max();

// The day from which the app's ranks are written down; kNeverWatched without an app or when
// the app is not watched, so that no day counts as watched.
DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app_id);

}  // namespace quorvix::db
