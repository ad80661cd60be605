#pragma once

// Sends what waits in the outbox to the maker's server, kind by kind.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/outbox.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

inline constexpr std::int64_t kPoolMaxAgeSecs = 86'400;

// The server's refusals met during a pass, by the idempotency key of the row refused.
using OutboxRefusals = std::map<std::string, ApiError>;

// One pass over the due rows; the error that ended it, if any. A refused row leaves the
// outbox like a delivered one, and the pass goes on; its refusal goes to `refusals`.
std::expected<void, ApiError> flush_outbox(Engine& engine, OutboxRefusals* refusals = nullptr);

// GET /v1/tickets, kept in the settings row "tickets"; sends {"type":"tickets"}.
std::expected<nlohmann::json, ApiError> fetch_tickets(Engine& engine);

// "/v1/tickets", or "/v1/tickets/{id}/messages" or ".../close" with an id fit for a path: the
// only paths a queued ticket is sent to.
bool ticket_path_ok(std::string_view path);

// The back-off before the next try: 5, 30, 120, 600 s, then 3600 s, by attempts so far.
std::int64_t backoff_secs(std::int64_t attempts);

// now + d + jitter (under d/2), and not before retry_at. `unit` is in [0, 1).
std::int64_t next_try_at(std::int64_t now, std::int64_t attempts, double unit,
                         std::optional<std::int64_t> retry_at);

// The idempotency key of a shared-results batch: the row's own for one row, else one made from
// every row's key, so a changed batch never repeats an earlier one's key.
std::string batch_key(std::span<const db::OutboxItem> batch);

}  // namespace quorvix::engine
