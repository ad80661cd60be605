#pragma once

// The JSON form of a stored store page, of its recorded changes and of the dated lines of
// what happened around an app. Only the JSON writer can fail, as VALIDATION_FAILED with its
// text as detail.

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/pages.h"
#include "db/views/happenings.h"
#include "engine/api/args.h"

namespace quorvix::engine::api {

// All 28 keys of the record; absent values and a rating that is not finite as null.
ApiResult<nlohmann::json> app_info_json(const core::AppInfo& info);

// Null when no page is stored.
ApiResult<nlohmann::json> store_page_json(const std::optional<db::StorePage>& page);

nlohmann::json page_changes_json(std::span<const db::PageChange> changes);

nlohmann::json happenings_json(std::span<const db::Happening> lines);

}  // namespace quorvix::engine::api
