/*
 * Keeps outgoing messages in a table until they are dealt with. A row enters through
 * enqueue_outbox, is handed out by due_outbox once its next_at has come, and then leaves through
 * delete_outbox or gets a new next_at from retry_outbox. Reading does not claim a message: it
 * stays due until one of those two calls changes it.
 */
#include "db/outbox.h"
#include "core/try.h"

#include "db/json.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {
constexpr std::string_view kInsert =
    "INSERT OR IGNORE INTO outbox (kind,payload,created_at,idem) VALUES (?1,?2,?3,?4)";
// No LIMIT: rows passed over must not take places of the 50.
constexpr std::string_view kDue =
    "SELECT id,kind,payload,attempts,created_at,idem FROM outbox WHERE next_at<=?1 ORDER BY id";
// ?1 is the id here and in kDelete, so for_each_id can bind it first for both.
constexpr std::string_view kRetry = "UPDATE outbox SET attempts=attempts+1,next_at=?2 WHERE id=?1";
constexpr std::string_view kDelete = "DELETE FROM outbox WHERE id=?1";
constexpr std::string_view kCount = "SELECT count(*) FROM outbox";

// The types follow the column order of kDue; change the two together.
DbResult<OutboxItem> read_item(const Statement& st) {
  auto row =
      st.row<std::int64_t, std::string, std::string, std::int64_t, std::int64_t, std::string>();
  QUORVIX_TRY(row);
  auto& [id, kind, text, attempts, created_at, idem] = *row;
  auto payload = read_json(text);
  QUORVIX_TRY(payload);
  return OutboxItem{id,       std::move(kind), std::move(*payload),
                    attempts, created_at,      std::move(idem)};
}

DbResult<void> for_each_id(Db& db, std::string_view sql, std::span<const std::int64_t> ids,
                           std::optional<std::int64_t> second = std::nullopt) {
  return db.write([&](Writer& w) -> DbResult<void> {
    auto st = w->prepare(sql);
    QUORVIX_TRY(st);
    // run() resets the statement, so it can be bound again: ids 4 and 9 with second 600 run as
    // (4,600) and (9,600). An id listed twice runs twice.
    for (std::int64_t id : ids) {
      if (second) {
        QUORVIX_TRY(st->bind_all(id, *second));
      } else {
        QUORVIX_TRY(st->bind_all(id));
      }
      QUORVIX_TRY(st->run());
    }
    return {};
  });
}
}  // namespace

DbResult<void> enqueue_outbox(Db& db, std::string_view kind, const nlohmann::json& payload,
                              std::string_view idem, std::int64_t now) {
  // Turned into text first, so a payload that fails here never starts a write.
  auto text = write_json(payload);
  QUORVIX_TRY(text);
  return db.write([&](Writer& w) { return w->execute(kInsert, kind, *text, now, idem); });
}

DbResult<std::vector<OutboxItem>> due_outbox(Db& db, std::int64_t now) {
  return db.read([&](Connection& c) -> DbResult<std::vector<OutboxItem>> {
    auto st = c.prepare(kDue);
    QUORVIX_TRY(st);
    QUORVIX_TRY(st->bind_all(now));
    // Only rows that read count towards the limit: with 3 bad rows among 60 due, 50 messages still
    // come back.
    return read_rows_lenient(*st, static_cast<std::size_t>(kOutboxBatch), "outbox: message",
                             read_item);
  });
}

DbResult<void> retry_outbox(Db& db, std::span<const std::int64_t> ids, std::int64_t next_at) {
  return for_each_id(db, kRetry, ids, next_at);
}

DbResult<void> delete_outbox(Db& db, std::span<const std::int64_t> ids) {
  return for_each_id(db, kDelete, ids);
}

DbResult<std::int64_t> outbox_count(Db& db) {
  return db.read([](Connection& c) { return c.query_one<std::int64_t>(kCount); });
}

}  // namespace quorvix::db
