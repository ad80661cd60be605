#pragma once

// The apps table: one row for every store app the program ever meets, by store and key.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// One row of `apps` as the rest of the program uses it.
struct App {
  std::int64_t id = 0;
  core::StoreKind store = core::StoreKind::Ios;
  std::string key;  // decimal App Store id or Google Play package name
  std::string name;
  std::string developer;  // empty when no store answer gave one
  std::optional<std::string> icon;
  std::optional<std::string> category;  // name of the first store category

  bool operator==(const App&) const = default;
};

// Keys "id", "store" ("ios" or "play"), "key", "name", "developer", "icon", "category".
void to_json(nlohmann::json& j, const App& app);

// Every statement that reads apps selects these seven columns, under the alias `a`, and
// maps them with read_app.
inline constexpr std::string_view kAppColumns =
    "a.id,a.store,a.key,a.name,a.developer,a.icon,a.category";

// Reads the seven app columns starting at `first`. A NULL id, store, key, name or developer
// fails with Sql; any store other than "play" reads as the App Store.
DbResult<App> read_app(const Statement& row, int first);

// The app read from the seven app columns starting at `first` (read_app), or none when
// the first of them, the app's id, is NULL, as under a LEFT JOIN.
DbResult<std::optional<App>> optional_app(const Statement& row, int first);

// Adds the app or refreshes its row inside the caller's transaction; answers its row id.
// An existing row keeps its name, developer, developer id, icon and category when the
// record gives none (empty name or developer, absent others).
DbResult<std::int64_t> upsert_app(Writer& w, const core::AppInfo& info, std::int64_t seen_at);

// Writes the apps in one transaction, seen at `now`, and answers their rows in input order.
DbResult<std::vector<App>> save_apps(Db& db, std::span<const core::AppInfo> infos,
                                     std::int64_t now);

// The App Store app with this key; Google Play apps are not found through it.
DbResult<std::optional<App>> app_by_key(Db& db, std::string_view key);

// The app with this row id on the given connection; NotFound when there is none.
DbResult<App> app_by_id_in(Connection& conn, std::int64_t id);
DbResult<App> app_by_id(Db& db, std::int64_t id);

}  // namespace quorvix::db
