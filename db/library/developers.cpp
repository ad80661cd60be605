#include "db/library/developers.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "db/json.h"

namespace quorvix::db {

namespace {

using nlohmann::json;
// Keys in byte order.
using AppMap = std::map<std::string, std::string>;

DbResult<AppMap> read_keys(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!parsed->is_object()) {
    return std::unexpected(DbError::json("the developer's apps are not an object"));
  }
  AppMap apps;
  for (auto& [key, name] : parsed->items()) {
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
  if (developer.product_id) j["productId"] = *developer.product_id;
  if (developer.checked_at) j["checkedAt"] = *developer.checked_at;
}

DbResult<Developer> read_developer_row(const Statement& row) {
  auto cells = row.row<std::string, std::string, std::optional<std::int64_t>,
                       std::optional<std::string>, std::optional<std::int64_t>>();
  if (!cells) return std::unexpected(std::move(cells.error()));
  auto& [id, name, product_id, keys, checked_at] = *cells;
  std::int64_t apps = 0;
  if (keys) {
    auto map = read_keys(*keys);
    if (!map) return std::unexpected(std::move(map.error()));
    apps = static_cast<std::int64_t>(map->size());
  }
  return Developer{std::move(id), std::move(name), product_id, apps, checked_at};
}

DbResult<std::vector<Developer>> list_developers(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<Developer>> {
    auto st = c.prepare(
        "SELECT id,name,product_id,keys,checked_at FROM developers WHERE store='ios' "
        "ORDER BY name");
    if (!st) return std::unexpected(std::move(st.error()));
    std::vector<Developer> developers;
    for (;;) {
      auto has_row = st->step();
      if (!has_row) return std::unexpected(std::move(has_row.error()));
      if (!*has_row) return developers;
      auto developer = read_developer_row(*st);
      if (!developer) return std::unexpected(std::move(developer.error()));
      developers.push_back(std::move(*developer));
    }
  });
}

DbResult<std::optional<Developer>> follow_developer(Db& db, std::optional<std::int64_t> product_id,
                                                    std::int64_t app_id, std::int64_t now) {
  auto app = db.read([&](Connection& c) {
    return c.query_optional<std::string, std::optional<std::string>, std::string>(
        "SELECT store,developer_id,developer FROM apps WHERE id=?1", app_id);
  });
  if (!app) return std::unexpected(std::move(app.error()));
  if (!*app) return std::optional<Developer>{};
  auto& [store, developer_id, developer_name] = **app;
  if (!developer_id || store != "ios") return std::optional<Developer>{};

  auto written = db.write([&](Writer& w) {
    return w->execute(
        "INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios',?1,?2,?3,?4) "
        "ON CONFLICT DO UPDATE SET name=excluded.name",
        *developer_id, developer_name, product_id, now);
  });
  if (!written) return std::unexpected(std::move(written.error()));

  auto developers = list_developers(db);
  if (!developers) return std::unexpected(std::move(developers.error()));
  for (Developer& d : *developers) {
    if (d.id == *developer_id) return std::optional<Developer>{std::move(d)};
  }
  return std::optional<Developer>{};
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
    auto stored = w->query_optional<std::optional<std::string>>(
        "SELECT keys FROM developers WHERE store='ios' AND id=?1", developer_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (!*stored) return std::unexpected(DbError::not_found());

    // A key listed twice keeps the name that comes last.
    AppMap now_listed;
    for (const DeveloperApp& app : current) now_listed.insert_or_assign(app.key, app.name);

    DeveloperCheck check;
    if (const std::optional<std::string>& keys = **stored) {
      auto before = read_keys(*keys);
      if (!before) return std::unexpected(std::move(before.error()));
      for (const auto& [key, name] : now_listed) {
        if (!before->contains(key)) check.new_apps.push_back({key, name});
      }
      for (const auto& [key, name] : *before) {
        if (!now_listed.contains(key)) check.gone_apps.push_back({key, name});
      }
    }

    auto text = keys_text(now_listed);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto r =
            w->execute("UPDATE developers SET keys=?2,checked_at=?3 WHERE store='ios' AND id=?1",
                       developer_id, *text, now);
        !r) {
      return std::unexpected(std::move(r.error()));
    }
    return check;
  });
}

}  // namespace quorvix::db
