#pragma once

// The alert rules: each compares what a check just stored with what came before and records
// one alert event per product and happening. Events are de-duplicated per local day, and a
// rule whose channels are all off stores nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/page_diff.h"
#include "db/error.h"
#include "db/library/developers.h"
#include "db/library/library.h"
#include "db/observations/play_answers.h"
#include "db/observations/reach_rows.h"
#include "db/observations/reviews.h"
#include "db/observations/search_results.h"
#include "engine/engine.h"
#include "engine/planning/chart_place.h"

namespace quorvix::engine {

// Reviews younger than four days are news; older ones came in late.
inline constexpr std::int64_t kReviewAlertAge = 345'600;

// Stores the event under key ":" and the local day of now, with the rule's switched-on
// channels in the order computer, email, telegram. Nothing is stored for a missing rule or
// one without channels, nor for a key already stored that day.
db::DbResult<void> record_alert_event(Engine& engine, std::string_view rule, std::string_view key,
                                      std::int64_t product_id, const nlohmann::json& event);

// The rule's value; 0 when there is no such rule.
double rule_value(const Engine& engine, std::string_view rule);

// The library's app products that are not paused, in library order.
db::DbResult<std::vector<db::Product>> alert_products(Engine& engine);

// New reviews of the app whose stars are at most the "review" rule's value.
db::DbResult<void> review_alerts(Engine& engine, std::int64_t app_id,
                                 std::span<const db::Review> reviews);

db::DbResult<void> chart_alerts(Engine& engine, std::string_view kind, std::string_view category,
                                std::string_view country, std::span<const ChartPlace> places);

// Google Play ranks of the own apps in a query's answer.
db::DbResult<void> rank_alerts(Engine& engine, std::int64_t query_id, std::string_view keyword,
                               std::string_view country,
                               std::span<const db::PlayRankChange> changes);

// App Store ranks of the own apps, and rivals passing them.
db::DbResult<void> rival_rank_alerts(Engine& engine, std::int64_t query_id,
                                     std::string_view keyword, std::string_view country,
                                     std::span<const db::RankChange> changes);

// A store page just stored: a drop of its average rating, and changes of a rival's page.
// The averages are absent where the page gives none.
db::DbResult<void> page_alerts(Engine& engine, std::int64_t app_id, std::string_view country,
                               std::optional<double> old_average, std::optional<double> new_average,
                               std::span<const core::PageDiff> changes);

// New and gone apps of a followed developer, for the product it was followed from.
db::DbResult<void> developer_alerts(Engine& engine, std::string_view developer_id,
                                    std::span<const db::DeveloperApp> new_apps,
                                    std::span<const db::DeveloperApp> gone_apps);

// How soon the App Store suggests a keyword: started, sooner or gone.
db::DbResult<void> suggest_alerts(Engine& engine, std::string_view keyword,
                                  std::string_view country,
                                  std::optional<std::int64_t> letters_before,
                                  std::optional<std::int64_t> letters_now);

// The reading when it was taken on a local day before now's; none otherwise.
std::optional<db::Reach> earlier_day_list(std::optional<db::Reach> reading, std::int64_t now);

}  // namespace quorvix::engine
