#pragma once

// Where one app stands in the top charts of its category, and the JSON form of the stored
// top lists and of what moved in them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "db/observations/charts.h"
#include "db/views/movers.h"
#include "engine/api/args.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

// The three chart kinds in the order the lines and the movers list them.
inline constexpr std::string_view kChartLineKinds[] = {"free", "grossing", "paid"};

// The app's chart lines over the last `days` days in `country`, its places today in each of
// `countries` (those with a place first, `country` first among equals) and the list it
// competes in; null without a stored page there or without a genre category. Days outside
// 0..3650 are VALIDATION_FAILED.
ApiResult<nlohmann::json> app_charts(Engine& engine, std::int64_t app_id,
                                     std::span<const std::string> countries,
                                     const std::string& country,
                                     const std::optional<std::string>& category, std::int64_t days);

// Whether a stored price names a non-zero amount.
bool paid_price(const std::optional<std::string>& price);

nlohmann::json chart_apps_json(std::span<const db::ChartApp> apps);
// Null for none.
nlohmann::json chart_list_json(const std::optional<db::ChartList>& list);
nlohmann::json chart_movers_json(const db::ChartMovers& movers);

}  // namespace quorvix::engine::api
