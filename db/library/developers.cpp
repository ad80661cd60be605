/*
 * Keeps the followed developers and works out which of their apps came or went between two checks.
 * A developer's row holds the apps of the last check as one JSON object from key to name, which
 * read_keys and keys_text convert. follow_developer adds the row without that object, the first
 * check_developer_apps fills it in, and each later check compares against it before replacing it.
 * Unfollowing deletes the row and the record with it, so following again starts afresh.
 */
#include "db/library/developers.h"
#include "core/try.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "db/json.h"

namespace quorvix::db {

namespace {

using nlohmann::json;
// Keys in byte order.
using AppMap = std::map<std::string, std::string>;

// Anything but an object of strings is a Json error. check_developer_apps calls this before its
// update, so a record that cannot be read is left as it was.
DbResult<AppMap> read_keys(std::string_view text) {
  QUORVIX_TRY_LET(parsed, read_json(text));
  if (!parsed.is_object()) {
    return std::unexpected(DbError::json("the developer's apps are not an object"));
  }
  AppMap apps;
  for (auto& [key, name] : parsed.items()) {
    if (!name.is_string()) {
      return std::unexpected(DbError::json("the name of app " + key + " is not a text"));
    }
    apps.emplace(key, name.get<std::string>());
  }
  return apps;
}

DbResult<std::string> keys_text(const AppMap& apps) { return write_json(json(apps)); }

}  // namespace

void to_json(nlohmann::ordered_json& j, const Developer& developer) {
  j = nlohmann::ordered_json{{"id", developer.id},
                             {"name", developer.name},
                             {"productId", nullptr},
                             {"apps", developer.apps},
                             {"checkedAt", nullptr}};
  // Assigning to a key that already exists keeps its place in an ordered object, so starting from
  // null fixes the order and leaves both keys present when there is no value.
  if (developer.product_id) j["productId"] = *developer.product_id;
  if (developer.checked_at) j["checkedAt"] = *developer.checked_at;
}

DbResult<Developer> read_developer_row(const Statement& row) {
  QUORVIX_TRY_LET(cells, row.row<std::string, std::string, std::optional<std::int64_t>,
                                 std::optional<std::string>, std::optional<std::int64_t>>());
  auto& [id, name, product_id, keys, checked_at] = cells;
  // A row without a record and a row with an empty one both count 0 apps; checked_at, which is
  // written together with the record, tells them apart.
  std::int64_t apps = 0;
  if (keys) {
    QUORVIX_TRY_LET(map, read_keys(*keys));
    apps = static_cast<std::int64_t>(map.size());
  }
  return Developer{std::move(id), std::move(name), product_id, apps, checked_at};
}

DbResult<std::vector<Developer>> list_developers(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<Developer>> {
    QUORVIX_TRY_LET(
        st, c.prepare("SELECT id,name,product_id,keys,checked_at FROM developers WHERE store='ios' "
                      "ORDER BY name"));
    std::vector<Developer> developers;
    for (;;) {
      QUORVIX_TRY_LET(has_row, st.step());
      if (!has_row) return developers;
      // One row whose record cannot be read fails the whole list, and with it follow_developer,
      // which reads the list back.
      QUORVIX_TRY_LET(developer, read_developer_row(st));
      developers.push_back(std::move(developer));
    }
  });
}

DbResult<std::optional<Developer>> follow_developer(Db& db, std::optional<std::int64_t> product_id,
                                                    std::int64_t app_id, std::int64_t now) {
  QUORVIX_TRY_LET(app, db.read([&](Connection& c) {
    return c.query_optional<std::string, std::optional<std::string>, std::string>(
        "SELECT store,developer_id,developer FROM apps WHERE id=?1", app_id);
  }));
  if (!app) return std::optional<Developer>{};
  auto& [store, developer_id, developer_name] = *app;
  if (!developer_id || store != "ios") return std::optional<Developer>{};

  // On a conflict only the name changes. A developer first followed from product 7 and later from
  // product 9 keeps product 7, the first `at` and the apps recorded so far.
  QUORVIX_TRY(db.write([&](Writer& w) {
    return w->execute(
        "INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios',?1,?2,?3,?4) "
        "ON CONFLICT DO UPDATE SET name=excluded.name",
        *developer_id, developer_name, product_id, now);
  }));

  // Reading back gives the row as stored, with its first product and app count, rather than the
  // arguments of this call. The list is ordered by name, so the id has to be searched for.
  QUORVIX_TRY_LET(developers, list_developers(db));
  for (Developer& d : developers) {
    if (d.id == *developer_id) return std::optional<Developer>{std::move(d)};
  }
  return std::optional<Developer>{};
}

DbResult<std::optional<std::string>> app_developer_id(Db& db, std::int64_t app_id) {
  QUORVIX_TRY_LET(found, db.read([&](Connection& c) {
    return c.query_optional<std::optional<std::string>>(
        "SELECT developer_id FROM apps WHERE id=?1 AND store='ios'", app_id);
  }));
  // Two optionals are nested here: the outer is empty when no row matched, the inner when the row
  // has no developer id. Both come out as none.
  if (!found) return std::optional<std::string>{};
  return std::move(*found);
}

DbResult<void> unfollow_developer(Db& db, std::string_view developer_id) {
  return db.write([&](Writer& w) {
    return w->execute("DELETE FROM developers WHERE store='ios' AND id=?1", developer_id);
  });
}

DbResult<DeveloperCheck> check_developer_apps(Db& db, std::string_view developer_id,
                                              std::span<const DeveloperApp> current,
                                              std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<DeveloperCheck> {
    QUORVIX_TRY_LET(stored,
                    w->query_optional<std::optional<std::string>>(
                        "SELECT keys FROM developers WHERE store='ios' AND id=?1", developer_id));
    if (!stored) return std::unexpected(DbError::not_found());

    // A key listed twice keeps the name that comes last.
    AppMap now_listed;
    for (const DeveloperApp& app : current) now_listed.insert_or_assign(app.key, app.name);

    DeveloperCheck check;
    // The outer optional, tested above, says whether the row exists; this inner one says whether
    // anything was recorded. On a first check both lists stay empty, so the apps found are not
    // reported as new. A recorded empty object differs: after it, each listed app is new.
    if (const std::optional<std::string>& keys = *stored) {
      QUORVIX_TRY_LET(before, read_keys(*keys));
      // With keys 1 and 2 recorded and 2 and 3 listed now, 3 is new and 1 is gone. Only keys are
      // compared, so a renamed app is in neither list.
      for (const auto& [key, name] : now_listed) {
        if (!before.contains(key)) check.new_apps.push_back({key, name});
      }
      for (const auto& [key, name] : before) {
        if (!now_listed.contains(key)) check.gone_apps.push_back({key, name});
      }
    }

    QUORVIX_TRY_LET(text, keys_text(now_listed));
    // Runs even when no app came or went, since names may have changed and checked_at must move.
    // An empty `current` stores an empty object and reports all recorded apps as gone.
    if (auto r =
            w->execute("UPDATE developers SET keys=?2,checked_at=?3 WHERE store='ios' AND id=?1",
                       developer_id, text, now);
        !r) {
      return std::unexpected(std::move(r.error()));
    }
    return check;
  });
}

}  // namespace quorvix::db
