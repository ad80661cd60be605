/*
 * Advances a statement by one row and decodes it by position, keeping the end of the rows (an
 * empty optional) apart from an error.
 */
#include "db/observations/reach_rows.h"
#include "core/try.h"

#include <tuple>

namespace quorvix::db {

DbResult<std::optional<Reach>> next_reach_row(Statement& st) {
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::optional<Reach>{};
  QUORVIX_TRY_LET(row,
                  st.row<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>());
  auto& [day, letters, place] = row;
  return std::optional<Reach>{Reach{day, letters, place}};
}

}  // namespace quorvix::db
