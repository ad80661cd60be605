#pragma once

// CSV exports that a spreadsheet opens as they are: a UTF-8 byte order mark, a header line,
// CR LF after every line, every cell through csv_cell.

#include <cstdint>
#include <optional>
#include <string>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// Every check of the tracked keywords, one line per keyword and checked day, of one product
// or (without one) of every product in screen order.
DbResult<std::string> history_csv(Db& db, std::optional<std::int64_t> product_id);

}  // namespace quorvix::db
