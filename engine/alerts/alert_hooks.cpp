/*
 * Wraps the alert rules and the delivery in callable objects, so that the runner can call them
 * through RunnerHooks. The wrappers hold no state: the engine comes in with each call, and the
 * results of the rules are passed on unchanged. Only the delivery changes its error, from an
 * ApiError to a text.
 */
#include "engine/alerts/alert_hooks.h"

#include <utility>

#include "engine/alerts/alert_rules.h"

namespace quorvix::engine {

DispatchAlerts dispatch_alerts_hook() {
  return [](Engine& engine, bool digest) -> std::expected<void, std::string> {
    auto sent = dispatch_alerts(engine, digest);
    // Only the error is converted; success carries no value.
    if (!sent) return std::unexpected(fmt_api_error(sent.error()));
    return {};
  };
}

RunnerHooks alert_runner_hooks() {
  RunnerHooks hooks;
  // Despite its name this rule also covers the product's own App Store places, while rank_alerts
  // below covers Google Play.
  hooks.rival_rank_alerts = [](Engine& engine, std::int64_t query_id, std::string_view keyword,
                               std::string_view country, std::span<const db::RankChange> changes) {
    return rival_rank_alerts(engine, query_id, keyword, country, changes);
  };
  hooks.page_alerts = [](Engine& engine, std::int64_t app_id, std::string_view country,
                         std::optional<double> before, std::optional<double> now,
                         std::span<const core::PageDiff> changes) {
    return page_alerts(engine, app_id, country, before, now, changes);
  };
  hooks.review_alerts = [](Engine& engine, std::int64_t app_id,
                           std::span<const db::Review> reviews) {
    return review_alerts(engine, app_id, reviews);
  };
  hooks.chart_alerts = [](Engine& engine, std::string_view kind, std::string_view category,
                          std::string_view country, std::span<const ChartPlace> places) {
    return chart_alerts(engine, kind, category, country, places);
  };
  hooks.developer_alerts = [](Engine& engine, std::string_view developer_id,
                              const db::DeveloperCheck& check) {
    // The rule takes the two lists separately, so the check result is taken apart here.
    return developer_alerts(engine, developer_id, check.new_apps, check.gone_apps);
  };
  hooks.rank_alerts = [](Engine& engine, std::int64_t query_id, std::string_view keyword,
                         std::string_view country, std::span<const db::PlayRankChange> changes) {
    return rank_alerts(engine, query_id, keyword, country, changes);
  };
  hooks.suggest_alerts = [](Engine& engine, std::string_view keyword, std::string_view country,
                            std::optional<std::int64_t> before, std::optional<std::int64_t> now) {
    return suggest_alerts(engine, keyword, country, before, now);
  };
  // The same wrapper as the one handed out on its own, so both callers get errors in the same
  // form.
  hooks.dispatch_alerts = dispatch_alerts_hook();
  return hooks;
}

}  // namespace quorvix::engine
