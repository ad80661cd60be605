/*
 * Probes the id column as nullable before read_app decodes the whole app, so a NULL id gives an
 * empty optional without calling read_app.
 */
#include "db/observations/optional_app.h"

namespace quorvix::db {

DbResult<std::optional<App>> optional_app(const Statement& row, int first) {
  auto id = row.get<std::optional<std::int64_t>>(first);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!*id) return std::optional<App>{};
  auto app = read_app(row, first);
  if (!app) return std::unexpected(std::move(app.error()));
  return std::optional<App>{std::move(*app)};
}

}  // namespace quorvix::db
