#pragma once

// The rescue for a data file the engine cannot open: the backups that can be found from
// the data folder alone, and putting one of them in place of the damaged file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/backup.h"
#include "engine/error.h"

namespace quorvix::engine {

// Lists the backups of the data folder's "backups" and of the folder the marker
// "backup-folder" names, newest first. With a choice (a path as listed), first saves the
// damaged file and its companions aside as "quorvix-damaged-<now>.db", then restores the
// choice over the data file. No engine may be open on the folder.
std::expected<std::vector<db::Backup>, ApiError> restore_over_damaged(
    const std::filesystem::path& data_dir, const std::optional<std::string>& chosen,
    std::int64_t now);

}  // namespace quorvix::engine
