#pragma once

// CSV exports that a spreadsheet opens as they are: a UTF-8 byte order mark, a header line,
// CR LF after every line, every cell through csv_cell.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/csv.h"
#include "db/db.h"
#include "db/error.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

inline constexpr std::string_view kCsvByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kCsvLineEnd = "\r\n";

// One line of an export: every cell through csv_cell, joined with ",", then CR LF.
template <class Cells>
void append_csv_line(std::string& out, const Cells& cells) {
  bool first = true;
  for (const auto& cell : cells) {
    if (!first) out += ',';
    first = false;
    out += core::csv_cell(cell);
  }
  out += kCsvLineEnd;
}

// The product's keyword table as the screen shows it, one line per row in table order; with
// `ids`, only the rows whose tracked id is listed. Reads no database.
std::string keywords_csv(const KeywordTable& table, std::string_view product_name,
                         std::optional<std::span<const std::int64_t>> ids);

// Every check of the tracked keywords, one line per keyword and checked day, of one product
// or (without one) of every product in screen order.
DbResult<std::string> history_csv(Db& db, std::optional<std::int64_t> product_id);

}  // namespace quorvix::db
