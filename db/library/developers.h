#pragma once

// Followed App Store developers: a new app of theirs, or one gone from their list, is news.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

struct Developer {
  std::string id;  // the store's developer id
  std::string name;
  std::optional<std::int64_t> product_id;  // the product it was followed from
  std::int64_t apps = 0;                   // apps seen at the last check
  std::optional<std::int64_t> checked_at;

  bool operator==(const Developer&) const = default;
};

// One app as a developer's list gives it: the store key (App Store id) and the name.
struct DeveloperApp {
  std::string key;
  std::string name;

  bool operator==(const DeveloperApp&) const = default;
};

// What changed since the last check, both lists in byte order of the keys.
struct DeveloperCheck {
  std::vector<DeveloperApp> new_apps;   // with their current names
  std::vector<DeveloperApp> gone_apps;  // with the names recorded then
};

// Keys "id", "name", "productId", "apps", "checkedAt".
void to_json(nlohmann::ordered_json& j, const Developer& developer);

// Every followed developer, in byte order of the names.
DbResult<std::vector<Developer>> list_developers(Db& db);

// Columns id, name, product_id, keys, checked_at.
DbResult<Developer> read_developer_row(const Statement& row);

// Follows the App Store developer of a stored app; none when the app gives none. Following
// again only refreshes the name.
DbResult<std::optional<Developer>> follow_developer(Db& db, std::optional<std::int64_t> product_id,
                                                    std::int64_t app_id, std::int64_t now);

// The store's developer id of a stored App Store app; none when the store gave none, or
// for a Google Play app or a missing one.
DbResult<std::optional<std::string>> app_developer_id(Db& db, std::int64_t app_id);

// An id that is not followed changes nothing.
DbResult<void> unfollow_developer(Db& db, std::string_view developer_id);

// Compares the developer's current apps with those of the last check and records them.
// The first check only records. NotFound when the developer is not followed.
DbResult<DeveloperCheck> check_developer_apps(Db& db, std::string_view developer_id,
                                              std::span<const DeveloperApp> current,
                                              std::int64_t now);

}  // namespace quorvix::db
