/*
 * Hands queued alert events to a sender, records which were sent, and answers recent history, all
 * as rows of alert_events. A row is unsent while sent_at is null, so pending_alerts and
 * mark_alerts_sent meet only through that column. Event and channel texts are parsed row by row,
 * and a text that does not parse costs that row alone. The two pair readers at the end work on a
 * statement the caller prepared.
 */
#include "db/alert_events.h"
#include "core/try.h"

#include <algorithm>
#include <limits>

#include "db/json.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {
// No LIMIT in either: rows passed over must not take places in the answer.
constexpr std::string_view kPending =
    "SELECT id,at,product_id,event,channels FROM alert_events WHERE sent_at IS NULL ORDER BY id";
constexpr std::string_view kRecent = "SELECT id,at,event FROM alert_events ORDER BY id DESC";
constexpr std::string_view kMarkSent = "UPDATE alert_events SET sent_at=?2 WHERE id=?1";
constexpr std::string_view kPrune = "DELETE FROM alert_events WHERE at<?1";

DbResult<PendingAlert> read_pending(const Statement& st) {
  auto row =
      st.row<std::int64_t, std::int64_t, std::optional<std::int64_t>, std::string, std::string>();
  QUORVIX_TRY(row);
  auto& [id, at, product_id, event_text, channels_text] = *row;
  auto event = read_json(event_text);
  QUORVIX_TRY(event);
  auto channels = read_string_list(channels_text);
  QUORVIX_TRY(channels);
  return PendingAlert{id, at, product_id, std::move(*event), std::move(*channels)};
}
}  // namespace

DbResult<std::vector<PendingAlert>> pending_alerts(Db& db) {
  return db.read([](Connection& c) -> DbResult<std::vector<PendingAlert>> {
    auto st = c.prepare(kPending);
    QUORVIX_TRY(st);
    return read_rows_lenient(*st, static_cast<std::size_t>(kPendingAlertBatch), "alerts: event",
                             read_pending);
  });
}

DbResult<void> mark_alerts_sent(Db& db, std::span<const std::int64_t> ids, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<void> {
    auto st = w->prepare(kMarkSent);
    QUORVIX_TRY(st);
    // An id with no row updates nothing, and marking a row again overwrites its time.
    for (std::int64_t id : ids) {
      QUORVIX_TRY(st->bind_all(id, now));
      QUORVIX_TRY(st->run());
    }
    // Runs for an empty ids too, and takes unsent events as well as sent ones. With now =
    // 20,000,000 it deletes rows whose at is below 9,632,000; one at exactly that time stays.
    return w->execute(kPrune, now - kAlertRetentionSecs);
  });
}

DbResult<std::vector<std::pair<std::int64_t, nlohmann::json>>> recent_alert_events(
    Db& db, std::int64_t limit) {
  using Pairs = std::vector<std::pair<std::int64_t, nlohmann::json>>;
  return db.read([&](Connection& c) -> DbResult<Pairs> {
    auto st = c.prepare(kRecent);
    QUORVIX_TRY(st);
    return read_rows_lenient(
        // A negative limit is no limit, as SQL's LIMIT reads it.
        *st, limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit),
        "alerts: event",
        [](const Statement& row) -> DbResult<std::pair<std::int64_t, nlohmann::json>> {
          QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::int64_t, std::string>()));
          // The three cells match the column order of kRecent; id is read but left out of the
          // answer.
          auto& [id, at, text] = cells;
          QUORVIX_TRY_LET(event, read_json(text));
          return std::pair{at, std::move(event)};
        });
  });
}

DbResult<std::pair<std::int64_t, std::string>> read_int_text_pair(const Statement& st) {
  auto row = st.row<std::int64_t, std::string>();
  QUORVIX_TRY(row);
  return std::pair{std::get<0>(*row), std::move(std::get<1>(*row))};
}

DbResult<std::optional<std::pair<std::int64_t, std::string>>> next_int_text_pair(Statement& st) {
  auto more = st.step();
  QUORVIX_TRY(more);
  // A finished statement is a success holding nullopt; a failed step has already been returned as
  // an error.
  if (!*more) return std::optional<std::pair<std::int64_t, std::string>>{};
  auto pair = read_int_text_pair(st);
  QUORVIX_TRY(pair);
  return std::optional<std::pair<std::int64_t, std::string>>{std::move(*pair)};
}

}  // namespace quorvix::db
