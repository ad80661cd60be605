#pragma once

// The queue of messages for the maker's server.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

struct OutboxItem {
  std::int64_t id = 0;
  std::string kind;  // "pool", "playpool", "alerts" or "ticket"
  nlohmann::json payload;
  std::int64_t attempts = 0;
  std::int64_t created_at = 0;
  std::string idem;
};

inline constexpr std::int64_t kOutboxBatch = 50;

// Queues a message in a write of its own; a repeat of its idem is dropped without error.
DbResult<void> enqueue_outbox(Db& db, std::string_view kind, const nlohmann::json& payload,
                              std::string_view idem, std::int64_t now);

// Up to 50 messages due at now, oldest first. A row whose payload does not read is passed
// over with a warning and left in place, so it cannot hold up the messages behind it.
DbResult<std::vector<OutboxItem>> due_outbox(Db& db, std::int64_t now);

// One more failed attempt for each message, due again at next_at; all or none.
DbResult<void> retry_outbox(Db& db, std::span<const std::int64_t> ids, std::int64_t next_at);

// Removes the messages; all or none. Ids that are gone are no error.
DbResult<void> delete_outbox(Db& db, std::span<const std::int64_t> ids);

// Messages in the queue, due or not.
DbResult<std::int64_t> outbox_count(Db& db);

}  // namespace quorvix::db
