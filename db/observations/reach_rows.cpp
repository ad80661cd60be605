#include "db/observations/reach_rows.h"

#include <tuple>

namespace quorvix::db {

DbResult<std::optional<Reach>> next_reach_row(Statement& st) {
  auto has_row = st.step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::optional<Reach>{};
  auto row = st.row<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>();
  if (!row) return std::unexpected(std::move(row.error()));
  auto& [day, letters, place] = *row;
  return std::optional<Reach>{Reach{day, letters, place}};
}

}  // namespace quorvix::db
