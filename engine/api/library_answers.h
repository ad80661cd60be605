#pragma once

// The JSON form of the idea sheet and of the found apps; the keyword, tag and history
// records write themselves (db/views, db/library).

#include <cstdint>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/views/country_keywords.h"

namespace quorvix::engine::api {

// "product", "rows", "meet".
nlohmann::json idea_sheet_json(const db::CountryKeywords& sheet);

// One row per app: "app" (the stored row), "info" (as fetched) and "mine".
nlohmann::json found_apps_json(std::span<const core::AppInfo> infos, std::span<const db::App> apps,
                               const std::set<std::int64_t>& mine);

}  // namespace quorvix::engine::api
