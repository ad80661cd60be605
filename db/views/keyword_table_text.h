#pragma once

// The keyword table's JSON text written straight from its rows, without building the JSON
// value first: the biggest answer the page asks for, and the one it asks for most.

#include <string>

#include "db/views/keyword_table.h"

namespace quorvix::db {

// Byte for byte the compact dump of nlohmann::json(table) (keys in byte order), with bytes
// that are not valid UTF-8 written as U+FFFD.
std::string keyword_table_text(const KeywordTable& table);

}  // namespace quorvix::db
