#include "db/library/apps.h"

#include <fmt/format.h>

#include "db/day.h"

namespace quorvix::db {

namespace {

// An existing row keeps what the new record does not know; an empty name never wipes a
// stored one.
constexpr std::string_view kUpsertApp =
    "INSERT INTO apps (store,key,name,developer,developer_id,icon,category,seen_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8) "
    "ON CONFLICT (store,key) DO UPDATE SET "
    "name=CASE WHEN excluded.name='' THEN name ELSE excluded.name END,"
    "developer=CASE WHEN excluded.developer='' THEN developer ELSE excluded.developer END,"
    "developer_id=coalesce(excluded.developer_id,developer_id),"
    "icon=coalesce(excluded.icon,icon),"
    "category=coalesce(excluded.category,category),"
    "seen_at=excluded.seen_at "
    "RETURNING id";

const std::string& app_by_key_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM apps a WHERE a.store=?1 AND a.key=?2", kAppColumns);
  return sql;
}

const std::string& app_by_id_sql() {
  static const std::string sql = fmt::format("SELECT {} FROM apps a WHERE a.id=?1", kAppColumns);
  return sql;
}

}  // namespace

void to_json(nlohmann::json& j, const App& app) {
  j = nlohmann::json{{"id", app.id},
                     {"store", core::store_kind_text(app.store)},
                     {"key", app.key},
                     {"name", app.name},
                     {"developer", app.developer},
                     {"icon", app.icon ? nlohmann::json(*app.icon) : nlohmann::json()},
                     {"category", app.category ? nlohmann::json(*app.category) : nlohmann::json()}};
}

DbResult<App> read_app(const Statement& row, int first) {
  App app;
  auto id = row.get<std::int64_t>(first);
  if (!id) return std::unexpected(std::move(id.error()));
  app.id = *id;
  auto store = row.get<std::string>(first + 1);
  if (!store) return std::unexpected(std::move(store.error()));
  app.store = *store == "play" ? core::StoreKind::Play : core::StoreKind::Ios;
  for (auto [column, field] : {std::pair{first + 2, &app.key}, std::pair{first + 3, &app.name},
                               std::pair{first + 4, &app.developer}}) {
    auto text = row.get<std::string>(column);
    if (!text) return std::unexpected(std::move(text.error()));
    *field = std::move(*text);
  }
  auto icon = row.get<std::optional<std::string>>(first + 5);
  if (!icon) return std::unexpected(std::move(icon.error()));
  app.icon = std::move(*icon);
  auto category = row.get<std::optional<std::string>>(first + 6);
  if (!category) return std::unexpected(std::move(category.error()));
  app.category = std::move(*category);
  return app;
}

DbResult<std::int64_t> upsert_app(Writer& w, const core::AppInfo& info, std::int64_t seen_at) {
  std::optional<std::string_view> category;
  if (!info.categories.empty()) category = info.categories.front().name;
  return w->query_one<std::int64_t>(kUpsertApp, core::store_kind_text(info.store), info.key,
                                    info.name, info.developer, info.developer_id, info.icon,
                                    category, seen_at);
}

DbResult<std::vector<App>> save_apps(Db& db, std::span<const core::AppInfo> infos,
                                     std::int64_t now) {
  auto ids = db.write([&](Writer& w) -> DbResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> out;
    out.reserve(infos.size());
    for (const core::AppInfo& info : infos) {
      auto id = upsert_app(w, info, now);
      if (!id) return std::unexpected(std::move(id.error()));
      out.push_back(*id);
    }
    return out;
  });
  if (!ids) return std::unexpected(std::move(ids.error()));
  return db.read([&](Connection& conn) -> DbResult<std::vector<App>> {
    std::vector<App> apps;
    apps.reserve(ids->size());
    for (std::int64_t id : *ids) {
      auto app = app_by_id_in(conn, id);
      if (!app) return std::unexpected(std::move(app.error()));
      apps.push_back(std::move(*app));
    }
    return apps;
  });
}

DbResult<std::optional<App>> app_by_key(Db& db, std::string_view key) {
  return db.read([&](Connection& conn) -> DbResult<std::optional<App>> {
    auto st = conn.prepare(app_by_key_sql());
    if (!st) return std::unexpected(std::move(st.error()));
    if (auto b = st->bind_all(std::string_view("ios"), key); !b) {
      return std::unexpected(std::move(b.error()));
    }
    auto has_row = st->step();
    if (!has_row) return std::unexpected(std::move(has_row.error()));
    if (!*has_row) return std::optional<App>{};
    auto app = read_app(*st, 0);
    if (!app) return std::unexpected(std::move(app.error()));
    return std::optional<App>{std::move(*app)};
  });
}

DbResult<App> app_by_id_in(Connection& conn, std::int64_t id) {
  auto st = conn.prepare(app_by_id_sql());
  if (!st) return std::unexpected(std::move(st.error()));
  if (auto b = st->bind(1, id); !b) return std::unexpected(std::move(b.error()));
  auto has_row = st->step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::unexpected(DbError::not_found());
  return read_app(*st, 0);
}

DbResult<App> app_by_id(Db& db, std::int64_t id) {
  return db.read([&](Connection& conn) { return app_by_id_in(conn, id); });
}

DbResult<std::optional<App>> optional_app(const Statement& row, int first) {
  auto id = row.get<std::optional<std::int64_t>>(first);
  if (!id) return std::unexpected(std::move(id.error()));
  if (!*id) return std::optional<App>{};
  auto app = read_app(row, first);
  if (!app) return std::unexpected(std::move(app.error()));
  return std::optional<App>{std::move(*app)};
}

}  // namespace quorvix::db
