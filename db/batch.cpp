/*
 * Writes out in advance the text of one INSERT for each power-of-two row count.
 */
#include "db/batch.h"

#include <fmt/format.h>

namespace quorvix::db {

BatchInsert::BatchInsert(std::string_view head, std::size_t columns) : columns_(columns) {
  for (std::size_t i = 0; i < kBatchSizes; ++i) {
    std::string& sql = sql_[i];
    sql.assign(head);
    sql += " VALUES ";
    const std::size_t rows = std::size_t{1} << i;
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r == 0 ? "(" : ",(";
      for (std::size_t c = 0; c < columns; ++c) {
        sql += fmt::format("{}?{}", c == 0 ? "" : ",", r * columns + c + 1);
      }
      sql += ')';
    }
  }
}

// rows must be a power of two up to kBatchRows: 8 ends in three zero bits and gives sql_[3].
const std::string& BatchInsert::sql(std::size_t rows) const {
  return sql_[static_cast<std::size_t>(std::countr_zero(rows))];
}

}  // namespace quorvix::db
