#include "engine/alerts/alert_hooks.h"

#include <utility>

#include "engine/alerts/alert_rules.h"

namespace quorvix::engine {

DispatchAlerts dispatch_alerts_hook(ServerWake wake_server) {
  return [wake = std::move(wake_server)](Engine& engine,
                                         bool digest) -> std::expected<void, std::string> {
    auto sent = dispatch_alerts(engine, digest, wake);
    if (!sent) return std::unexpected(fmt_api_error(sent.error()));
    return {};
  };
}

RunnerHooks alert_runner_hooks(ServerWake wake_server) {
  RunnerHooks hooks;
  hooks.rival_rank_alerts = [](Engine& engine, std::int64_t query_id, std::string_view keyword,
                               std::string_view country, std::span<const db::RankChange> changes) {
    return rival_rank_alerts(engine, query_id, keyword, country, changes);
  };
  hooks.dispatch_alerts = dispatch_alerts_hook(std::move(wake_server));
  return hooks;
}

}  // namespace quorvix::engine
