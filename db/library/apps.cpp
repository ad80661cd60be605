/*
 * Turns store records into rows of the apps table and rows back into App values. Records go in
 * through upsert_app, which works in the caller's transaction; save_apps runs it for a batch in
 * one write and then reads the rows back by the ids it got. The lookups by key and by id select
 * kAppColumns, and read_app maps those columns by position, so the column list and read_app must
 * change together.
 */
#include "db/library/apps.h"
#include "core/try.h"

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
  // Built on the first call and shared by later ones; C++ makes threads that arrive together wait
  // for that one initialization.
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

// Columns count from `first`, so a joined query can put its own columns ahead of the app's: with
// first = 3 the store is column 4 and the category column 9.
DbResult<App> read_app(const Statement& row, int first) {
  App app;
  QUORVIX_TRY_LET(id, row.get<std::int64_t>(first));
  app.id = id;
  QUORVIX_TRY_LET(store, row.get<std::string>(first + 1));
  app.store = store == "play" ? core::StoreKind::Play : core::StoreKind::Ios;
  for (auto [column, field] : {std::pair{first + 2, &app.key}, std::pair{first + 3, &app.name},
                               std::pair{first + 4, &app.developer}}) {
    QUORVIX_TRY_LET(text, row.get<std::string>(column));
    *field = std::move(text);
  }
  QUORVIX_TRY_LET(icon, row.get<std::optional<std::string>>(first + 5));
  app.icon = std::move(icon);
  QUORVIX_TRY_LET(category, row.get<std::optional<std::string>>(first + 6));
  app.category = std::move(category);
  return app;
}

DbResult<std::int64_t> upsert_app(Writer& w, const core::AppInfo& info, std::int64_t seen_at) {
  std::optional<std::string_view> category;
  // The row has room for one category name, so the front one is taken. With no categories the
  // value stays absent, and the coalesce in kUpsertApp keeps what is stored. The view points into
  // `info`, which outlives the statement.
  if (!info.categories.empty()) category = info.categories.front().name;
  return w->query_one<std::int64_t>(kUpsertApp, core::store_kind_text(info.store), info.key,
                                    info.name, info.developer, info.developer_id, info.icon,
                                    category, seen_at);
}

DbResult<std::vector<App>> save_apps(Db& db, std::span<const core::AppInfo> infos,
                                     std::int64_t now) {
  QUORVIX_TRY_LET(ids, db.write([&](Writer& w) -> DbResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> out;
    out.reserve(infos.size());
    for (const core::AppInfo& info : infos) {
      QUORVIX_TRY_LET(id, upsert_app(w, info, now));
      out.push_back(id);
    }
    return out;
  }));
  // The rows are read back rather than built from `infos`, because the upsert may have kept an
  // older name, icon or category that a record lacks. Two records with the same store and key get
  // the same id, so that app appears twice in the answer.
  return db.read([&](Connection& conn) -> DbResult<std::vector<App>> {
    std::vector<App> apps;
    apps.reserve(ids.size());
    for (std::int64_t id : ids) {
      QUORVIX_TRY_LET(app, app_by_id_in(conn, id));
      apps.push_back(std::move(app));
    }
    return apps;
  });
}

DbResult<std::optional<App>> app_by_key(Db& db, std::string_view key) {
  return db.read([&](Connection& conn) -> DbResult<std::optional<App>> {
    QUORVIX_TRY_LET(st, conn.prepare(app_by_key_sql()));
    if (auto b = st.bind_all(std::string_view("ios"), key); !b) {
      return std::unexpected(std::move(b.error()));
    }
    // The upsert's conflict target makes store and key unique together, so one step sees the only
    // possible row.
    QUORVIX_TRY_LET(has_row, st.step());
    if (!has_row) return std::optional<App>{};
    QUORVIX_TRY_LET(app, read_app(st, 0));
    return std::optional<App>{std::move(app)};
  });
}

// Takes an open connection so that it can run inside a read already under way, as save_apps does
// for each id. A missing row is an error here, while app_by_key answers none.
DbResult<App> app_by_id_in(Connection& conn, std::int64_t id) {
  QUORVIX_TRY_LET(st, conn.prepare(app_by_id_sql()));
  if (auto b = st.bind(1, id); !b) return std::unexpected(std::move(b.error()));
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::unexpected(DbError::not_found());
  return read_app(st, 0);
}

DbResult<App> app_by_id(Db& db, std::int64_t id) {
  return db.read([&](Connection& conn) { return app_by_id_in(conn, id); });
}

DbResult<std::optional<App>> optional_app(const Statement& row, int first) {
  // The id is tested before read_app runs, since read_app fails on the NULLs of an unmatched join.
  // It does not use up the column: read_app reads the same id again.
  QUORVIX_TRY_LET(id, row.get<std::optional<std::int64_t>>(first));
  if (!id) return std::optional<App>{};
  QUORVIX_TRY_LET(app, read_app(row, first));
  return std::optional<App>{std::move(app)};
}

}  // namespace quorvix::db
