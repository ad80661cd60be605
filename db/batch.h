#pragma once

// Many rows a statement. A statement of one row costs its own start, cursor opening and
// constraint checks for every row; a statement of many pays them once per batch. Full
// batches of kBatchRows go first, then the rest in power-of-two sizes, so that a few cached
// statements serve every length.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/try.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

inline constexpr std::size_t kBatchRows = 256;
inline constexpr std::size_t kBatchSizes = std::bit_width(kBatchRows);  // 1, 2, 4 ... kBatchRows

// Calls f(at, n) -> DbResult<void> for consecutive batches that cover `rows`; the first
// failure ends it.
template <class F>
DbResult<void> for_each_batch(std::size_t rows, F&& f) {
  for (std::size_t at = 0; at < rows;) {
    const std::size_t n = std::bit_floor(std::min(kBatchRows, rows - at));
    QUORVIX_TRY(f(at, n));
    at += n;
  }
  return {};
}

// The texts of one INSERT for every batch size: `head` ("INSERT INTO t (a,b)") followed by
// VALUES with `columns` numbered parameters a row, row r's first being ?(r*columns+1).
class BatchInsert {
 public:
  BatchInsert(std::string_view head, std::size_t columns);

  const std::string& sql(std::size_t rows) const;
  std::size_t columns() const { return columns_; }

 private:
  std::size_t columns_;
  std::array<std::string, kBatchSizes> sql_;
};

// Inserts `rows` rows in batches; bind_row(st, first, i) -> DbResult<void> binds row i from
// parameter `first` on.
template <class BindRow>
DbResult<void> insert_rows(Connection& c, const BatchInsert& insert, std::size_t rows,
                           BindRow&& bind_row) {
  return for_each_batch(rows, [&](std::size_t at, std::size_t n) -> DbResult<void> {
    QUORVIX_TRY_LET(st, c.prepare(insert.sql(n)));
    for (std::size_t r = 0; r < n; ++r) {
      QUORVIX_TRY(bind_row(st, static_cast<int>(r * insert.columns()) + 1, at + r));
    }
    return st.run();
  });
}

}  // namespace quorvix::db
