#pragma once

// The keyword table's JSON text written straight from its rows, without building the JSON
// value first: the biggest answer the page asks for, and the one it asks for most.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "db/views/keyword_table.h"

namespace quorvix::db {

// Byte for byte the compact dump of nlohmann::json(table) (keys in byte order), with bytes
// that are not valid UTF-8 written as U+FFFD.
std::string keyword_table_text(const KeywordTable& table);

// The same text with where each row's object lies in it, so that a table that changed in a
// few rows can be written again by copying the others.
struct KeywordTableText {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> rows;  // [first, last) of each row, in order
};

// The text of `table`; rows equal to a row of the same tracked id in `before` are copied from
// `before_text`, the text written for `before`. Written into `into`, whose buffers are reused.
KeywordTableText keyword_table_text_reusing(const KeywordTable& table,
                                            const KeywordTable* before = nullptr,
                                            const KeywordTableText* before_text = nullptr,
                                            KeywordTableText into = {});

}  // namespace quorvix::db
