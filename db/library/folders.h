#pragma once

#include <cstdint>
#include <string_view>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// Folders hold products; names are trimmed and never empty.
DbResult<std::int64_t> add_folder(Db& db, std::string_view name);
DbResult<void> rename_folder(Db& db, std::int64_t folder_id, std::string_view name);

// Its products fall out of it; taking the undo entry back puts them in again.
DbResult<std::int64_t> delete_folder(Db& db, std::int64_t folder_id, std::int64_t now);

}  // namespace quorvix::db
