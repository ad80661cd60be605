#include "engine/alerts/alert_hooks.h"

#include <utility>

#include "engine/alerts/alert_rules.h"

namespace quorvix::engine {

DispatchAlerts dispatch_alerts_hook() {
  return [](Engine& engine, bool digest) -> std::expected<void, std::string> {
    auto sent = dispatch_alerts(engine, digest);
    if (!sent) return std::unexpected(fmt_api_error(sent.error()));
    return {};
  };
}

RunnerHooks alert_runner_hooks() {
  RunnerHooks hooks;
  hooks.rival_rank_alerts = [](Engine& engine, std::int64_t query_id, std::string_view keyword,
                               std::string_view country, std::span<const db::RankChange> changes) {
    return rival_rank_alerts(engine, query_id, keyword, country, changes);
  };
  hooks.dispatch_alerts = dispatch_alerts_hook();
  return hooks;
}

}  // namespace quorvix::engine
