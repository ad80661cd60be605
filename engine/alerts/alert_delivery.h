#pragma once

// Hands the unsent alert events to their channels: e-mail and Telegram as outbox messages
// for the maker's server, the computer as one "notify" engine event that the shell shows.

#include <cstddef>
#include <expected>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

// Events of one channel per outbox message; a longer backlog goes out in further messages.
inline constexpr std::size_t kAlertsPerMessage = 100;

// Delivers at the end of a check run when Alerts.when is "now", and in the digest (digest
// true) whatever it is; otherwise the events wait. Every event that was handed to its
// channels is marked sent. The server task is woken in every case that does not fail, so
// that it sends the outbox at once.
std::expected<void, ApiError> dispatch_alerts(Engine& engine, bool digest);

// The fixed event that shows the user what an alert looks like.
nlohmann::json sample_alert_event();

}  // namespace quorvix::engine
