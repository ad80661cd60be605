#pragma once

// App Store id lists: unsigned LEB128 numbers one after another, no header.

#include <cstdint>
#include <span>
#include <vector>

#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

Blob write_id_list(std::span<const std::uint64_t> ids);

// A list that ends inside a number, or a number above 64 bits, is an Sql error.
DbResult<std::vector<std::uint64_t>> read_id_list(std::span<const std::uint8_t> bytes);

}  // namespace quorvix::db
