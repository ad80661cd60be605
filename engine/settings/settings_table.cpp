#include "engine/settings/settings_table.h"
#include "core/try.h"

#include <limits>

#include <fmt/format.h>

#include "db/json.h"
#include "engine/settings/strict_json.h"

namespace quorvix::engine {

db::DbResult<std::int64_t> put_setting(db::Writer& w, std::string_view key,
                                       std::string_view value) {
  QUORVIX_TRY(w->execute(
      "INSERT INTO settings VALUES (?1,?2) ON CONFLICT DO UPDATE SET value=excluded.value", key,
      value));
  return w->changes();
}

std::optional<std::string> get_setting(db::Db& db, std::string_view key) {
  auto row = db.read([&](db::Connection& c) {
    return c.query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key);
  });
  if (!row || !*row) return std::nullopt;
  return std::move(**row);
}

std::optional<std::int64_t> get_setting_int(db::Db& db, std::string_view key) {
  auto text = get_setting(db, key);
  if (!text) return std::nullopt;
  auto value = read_strict_json(*text);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

db::DbResult<void> set_setting_int(db::Db& db, std::string_view key, std::int64_t value) {
  const std::string text = fmt::format("{}", value);
  return db.write([&](db::Writer& w) -> db::DbResult<void> {
    QUORVIX_TRY(put_setting(w, key, text));
    return {};
  });
}

db::DbResult<void> save_setting(db::Db& db, std::string_view key, const nlohmann::json& value) {
  QUORVIX_TRY_LET(text, db::write_json(value));
  return db.write([&](db::Writer& w) -> db::DbResult<void> {
    QUORVIX_TRY(put_setting(w, key, text));
    return {};
  });
}

}  // namespace quorvix::engine
