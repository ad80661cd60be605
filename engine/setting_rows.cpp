/*
 * Reads and writes single text rows of the settings table by key; the write joins the caller's
 * transaction.
 */
#include "engine/setting_rows.h"

#include <utility>

namespace quorvix::engine {

std::optional<std::string> get_setting(db::Db& db, std::string_view key) {
  auto row = db.read([&](db::Connection& c) {
    return c.query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key);
  });
  // The outer check is for a failed read, the inner one for a missing row.
  if (!row || !*row) return std::nullopt;
  return std::move(**row);
}

db::DbResult<void> put_setting(db::Writer& w, std::string_view key, std::string_view value) {
  return w->execute(
      "INSERT INTO settings VALUES (?1,?2) ON CONFLICT DO UPDATE SET value=excluded.value", key,
      value);
}

}  // namespace quorvix::engine
