#pragma once

// Everything the engine announces, on its way to the user: every event to the page as the
// shell event "engine", "notify" events as desktop notices with the page they are about
// remembered, and the tray's status kept fresh without rebuilding it for every event.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/shell.h"
#include "engine/events.h"

namespace quorvix::desktop {

inline constexpr std::int64_t kQuietWaitMs = 60'000;  // a pass without events ends here
inline constexpr std::int64_t kTrayEveryMs = 20'000;  // any pass refreshes after this
inline constexpr std::int64_t kTrayBurstMs = 1'000;   // after a tray-relevant event

struct WatchParts {
  std::function<void(const nlohmann::json&)> emit;                     // to the page
  std::function<void(const std::string&, const std::string&)> notify;  // title, body
  // Rebuilds the tray menu; false when there is no tray icon (nothing was refreshed).
  std::function<bool()> refresh_tray;
};

class EventWatcher {
 public:
  EventWatcher(Shell& shell, WatchParts parts);

  // One pass after the wait: the event that came, or none after a quiet wait.
  void pass(const std::optional<engine::EngineEvent>& event);

  // Subscribed before the call; waits, and passes, until the stop request. A receiver that
  // fell behind gives one {"type": "library"} before the events still held.
  void run(engine::EventReceiver& receiver, std::stop_token stop);

 private:
  void maybe_refresh_tray(const std::optional<engine::EngineEvent>& event);

  Shell& shell_;
  WatchParts parts_;
  std::int64_t last_tray_ms_;
};

// The watcher's parts in the program: the host's emit, the desktop's notices and the tray
// refresh the tray plugs in (none yet: there is no tray icon).
WatchParts program_watch_parts(Shell& shell);

// Starts the watcher task on the shell's tasks, subscribed at once.
void start_event_watcher(Shell& shell, engine::Engine& engine);

// Remembers the page, shows the main window and sends the page there.
void go_to_page(Shell& shell, const nlohmann::json& page);

}  // namespace quorvix::desktop
