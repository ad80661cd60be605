#pragma once

// The daily maintenance: the day's backup, the trim of the picture cache and the thinning
// of old whole result lists. It runs as a task of the engine's, so shutdown waits for it,
// and it stops between its steps and between queries once the engine stops.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "db/db.h"
#include "engine/engine.h"

namespace quorvix::engine {

inline constexpr std::uintmax_t kTrimAbove = 524'288'000;  // 500 MiB
inline constexpr std::uintmax_t kTrimTo = 471'859'200;     // 450 MiB
inline constexpr std::int64_t kThinAfter = 7'776'000;      // 90 days
inline constexpr std::int64_t kWeek = 604'800;             // weeks count from the epoch

// Answers true once the work should stop.
using StopCheck = std::function<bool()>;

// Starts daily_maintenance as one of the engine's tasks and returns at once.
void spawn_daily_maintenance(Engine& engine);

// The backup (a failure is logged and told with a toast), the trim, then the thinning.
void daily_maintenance(Engine& engine, std::stop_token stop = {});

// Removes the oldest cached pictures (equal times: the smaller first) until at most `to`
// bytes remain, when more than `above` lie there. Only regular files one folder below
// "pictures" count; a link is never followed or removed. File errors are passed over.
void trim_pictures(const std::filesystem::path& data_dir, std::uintmax_t above = kTrimAbove,
                   std::uintmax_t to = kTrimTo, const StopCheck& stopping = {});

// One stored row of a query's result lists; empty apps repeat the row before.
struct StoredList {
  std::int64_t at = 0;
  db::Blob apps;
};

// A change to one row: none deletes it, else its new apps value.
struct ListChange {
  std::int64_t at = 0;
  std::optional<db::Blob> apps;
  bool operator==(const ListChange&) const = default;
};

// Of rows older than the cutoff only the last of each week stays, and the last before the
// cutoff; every row that stays resolves to the same list as before. Rows in `at` order.
std::vector<ListChange> thinning_changes(std::span<const StoredList> rows, std::int64_t cutoff);

// Thins the result lists older than 90 days, one transaction per query.
db::DbResult<void> thin_result_lists(db::Db& db, std::int64_t now, const StopCheck& stopping = {});

}  // namespace quorvix::engine
