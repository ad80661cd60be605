#pragma once

// The reading side and upkeep of the alert event queue.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

struct PendingAlert {
  std::int64_t id = 0;
  std::int64_t at = 0;
  std::optional<std::int64_t> product_id;
  nlohmann::json event;
  std::vector<std::string> channels;
};

inline constexpr std::int64_t kAlertRetentionSecs = 10'368'000;  // 120 days
inline constexpr std::int64_t kPendingAlertBatch = 500;

// Up to 500 unsent events, oldest first. A row whose event or channels do not read is
// passed over with a warning and left in place (retention removes it in time).
DbResult<std::vector<PendingAlert>> pending_alerts(Db& db);

// In one write: marks the events sent at now and deletes every event older than 120 days.
DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids, std::int64_t now);

// Up to limit (at, event) pairs, newest first, sent or not; unreadable events passed over.
// A negative limit reads every event.
DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit);

// Reads the current row's column 0 as a 64-bit integer and column 1 as text.
DbResult<std::pair<std::int64_t, std::string>> read_int_text_pair(const Statement& st);

// Steps the statement once and reads column 0 as a 64-bit integer and column 1 as text;
// nullopt when the rows have ended.
DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_int_text_pair(Statement& st);

}  // namespace quorvix::db
