#pragma once

// Backups of the database, and the requests that replace the data at the next start:
// deleting everything and restoring a backup.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

// Where a restore asked for keeps its copy of the chosen backup until the next start, out
// of reach of pruning.
inline constexpr std::string_view kStagedRestoreFile = "restore.db";

// The setting backupFolder when it is set, else "backups" in the data folder.
std::filesystem::path backups_folder(const Engine& engine);

// Copies the database into the backups folder as "Quorvix <local time><suffix>.db",
// then keeps the 14 newest daily backups; answers the new file's path.
std::expected<std::string, ApiError> make_backup(Engine& engine, std::string_view suffix);

// Removes the ".part" files that backups of earlier runs left behind (a kill mid-backup);
// never the one a running backup writes. Called at start; each backup does it too.
void remove_left_backup_parts(Engine& engine);

// Makes a backup, then leaves the marker that deletes the data at the next start.
std::expected<void, ApiError> delete_all_data(Engine& engine);

// Makes a backup, then leaves the marker that restores the backup of that file name at
// the next start; only the last component of `name` counts.
std::expected<void, ApiError> restore_backup(Engine& engine, std::string_view name);

}  // namespace quorvix::engine
