#pragma once

// Stored store pages (the last record of each app and country), the changes noticed between
// two reads, and the daily rating figures that page saves bring.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "core/page_diff.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"

namespace quorvix::db {

// The stored page of one app in one country.
struct StorePage {
  core::AppInfo info;
  App app;
  std::string country;
  std::int64_t at = 0;  // the last full page's time, else the last save's
  std::vector<App> similar;
  std::vector<App> by_developer;

  bool operator==(const StorePage&) const = default;
};

// One row of page_changes.
struct PageChange {
  std::int64_t id = 0;
  std::string day;  // "%Y-%m-%d"
  std::string country;
  std::string what;  // name, subtitle, version, description, screenshots or icon
  std::optional<std::string> before;
  std::optional<std::string> after;

  bool operator==(const PageChange&) const = default;
};

struct SavedPage {
  std::int64_t app_id = 0;
  std::vector<core::PageDiff> changes;  // as written to page_changes, in writing order
};

// Saves a fetched record for a country in one transaction: the app row, the record merged
// field by field into the stored page, the changes from the stored page, the similar and
// developer lists when `page` is given (an App Store product page, whose info is `info`),
// and the day's ratings row when the record has a ratings count. A stored page that does
// not read is replaced as if there were none.
DbResult<SavedPage> save_page(Db& db, std::string_view country, const core::AppInfo& info,
                              const core::AppPage* page, std::int64_t fetched_at);

// The stored page, none when the app was never saved in that country.
DbResult<std::optional<StorePage>> stored_page(Db& db, std::int64_t app_id,
                                               std::string_view country);

// The stored record under the app id; an empty map when there is no stored page.
DbResult<std::map<std::int64_t, core::AppInfo>> page_info(Db& db, std::int64_t app_id,
                                                          std::string_view country);

// The time of the last full page and of the last save of any kind; none also on a failed read.
std::optional<std::int64_t> page_at(Db& db, std::int64_t app_id, std::string_view country);
std::optional<std::int64_t> page_fetched_at(Db& db, std::int64_t app_id, std::string_view country);

// Up to `limit` changes of the app in every country, newest first.
DbResult<std::vector<PageChange>> page_changes(Db& db, std::int64_t app_id, std::int64_t limit);

// Equal for two addresses of the same store picture in other sizes or from other servers.
std::string picture_key(std::string_view address);

}  // namespace quorvix::db
