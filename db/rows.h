#pragma once

// Reading a statement's rows into records: every row or none, or leniently, passing over a
// row that does not read so that one bad row never blocks the rows behind it.

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// The record type that read(const Statement&) -> DbResult<T> answers.
template <class F>
using RowRecord = typename std::invoke_result_t<F&, const Statement&>::value_type;

// Every row mapped by `read`, in order; the first failure, of a step or of a row, is
// answered.
template <class F>
DbResult<std::vector<RowRecord<F>>> read_rows(Statement& st, F&& read) {
  std::vector<RowRecord<F>> records;
  for (;;) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) return records;
    QUORVIX_TRY_LET(record, read(std::as_const(st)));
    records.push_back(std::move(record));
  }
}

// At most `limit` rows that read, in order. A row that does not read stays in the file for
// inspection and is passed over with the warning "{what} {column 0} passed over: {error}",
// so column 0 should be the row's id. A failed step is answered.
template <class F>
DbResult<std::vector<RowRecord<F>>> read_rows_lenient(Statement& st, std::size_t limit,
                                                      std::string_view what, F&& read) {
  std::vector<RowRecord<F>> records;
  while (records.size() < limit) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) break;
    auto record = read(std::as_const(st));
    if (!record) {
      spdlog::warn("{} {} passed over: {}", what, st.get<std::int64_t>(0).value_or(-1),
                   record.error().text);
      continue;
    }
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace quorvix::db
