#include "engine/planning/source_health.h"

#include <nlohmann/json.hpp>

namespace quorvix::engine {

void source_failed(Engine& engine, core::Source source) {
  const std::uint64_t now_failed =
      engine.failure_counts.with([&](auto& map) { return ++map[source]; });
  // Sent outside the lock, and only on reaching the mark, not on every failure past it.
  if (now_failed == kBrokenAfter) {
    send_event(engine, {{"type", "broken"}, {"label", core::source_label(source)}});
  }
}

void source_recovered(Engine& engine, core::Source source) {
  engine.failure_counts.with([&](auto& map) { map.erase(source); });
}

void set_online(Engine& engine, bool online) {
  if (engine.online.exchange(online) == online) return;
  send_event(engine, {{"type", "network"}, {"online", online}});
  if (online) wake_runner(engine);
}

}  // namespace quorvix::engine
