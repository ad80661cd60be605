#pragma once

// The JSON form of a stored store page. Only the JSON writer can fail, as VALIDATION_FAILED
// with its text as detail.

#include <optional>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/pages.h"
#include "engine/api/args.h"

namespace quorvix::engine::api {

// All 28 keys of the record; absent values and a rating that is not finite as null.
ApiResult<nlohmann::json> app_info_json(const core::AppInfo& info);

// Null when no page is stored.
ApiResult<nlohmann::json> store_page_json(const std::optional<db::StorePage>& page);

}  // namespace quorvix::engine::api
