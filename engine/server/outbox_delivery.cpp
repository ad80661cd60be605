/*
 * Empties the outbox one request at a time: flush_outbox takes the kind of the first due row,
 * build_request turns the rows of that kind into a request, and the answer decides what becomes of
 * them. Delivered and refused rows are deleted and the queue is read again; any other error sets a
 * later try and ends the pass. Rows are deleted only after the answer, so an interrupted delivery
 * can be repeated, which is why each request built here carries an idempotency key.
 */
#include "engine/server/outbox_delivery.h"
#include "core/try.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/digest.h"
#include "engine/server/request.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine {

namespace {

using json = nlohmann::json;

// How a kind is delivered. Rows of a batched kind share one request and are dropped once too old;
// the others go one per request and have no age limit.
struct KindInfo {
  std::string_view kind;
  std::string_view path;  // empty: taken from the row
  bool batched;
};

constexpr std::array kKinds = {
    KindInfo{"pool", "/v1/pool/results", true},
    KindInfo{"playpool", "/v1/pool/play/results", true},
    KindInfo{"alerts", "/v1/alerts/send", false},
    KindInfo{"ticket", "", false},
};

// Null for a kind not in the table; flush_outbox then deletes the row without sending it.
const KindInfo* kind_info(std::string_view kind) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == kind) return &info;
  }
  return nullptr;
}

// An error with one of these codes removes the row; with any other code the row stays queued for a
// later try.
constexpr std::array<std::string_view, 4> kRefusals = {"CONFLICT", "NOT_FOUND", "FORBIDDEN",
                                                       "VALIDATION_FAILED"};

bool is_refusal(const ApiError& error) {
  return std::ranges::find(kRefusals, error.code()) != kRefusals.end();
}

double random_unit() {
  // One generator per thread, so calls from several threads need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The shift keeps 53 bits, as many as a double holds exactly, and the factor 2^-53 scales them
  // into [0, 1): the largest result is 1 - 2^-53, never 1.
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

std::vector<std::int64_t> ids_of(std::span<const db::OutboxItem> rows) {
  std::vector<std::int64_t> ids;
  for (const db::OutboxItem& row : rows) ids.push_back(row.id);
  return ids;
}

json member_or_null(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? json(nullptr) : *it;
}

// The confirmed channels of the alert's kind, in list order.
std::vector<std::string> channel_ids(Engine& engine, const json& payload) {
  std::vector<std::string> ids;
  auto text = get_setting(*engine.db, setting_key::kChannels);
  if (!text) return ids;
  // With exceptions off, text that does not parse gives a discarded value, which fails the array
  // test below.
  json list = json::parse(*text, nullptr, false);
  if (!list.is_array()) return ids;
  const json wanted = member_or_null(payload, "channel");
  for (const json& channel : list) {
    if (!channel.is_object()) continue;
    auto id = channel.find("id");
    auto confirmed = channel.find("confirmed");
    // Only the JSON value true confirms a channel; 1 or "true" does not.
    if (member_or_null(channel, "kind") != wanted || confirmed == channel.end() ||
        *confirmed != true || id == channel.end() || !id->is_string()) {
      continue;
    }
    ids.push_back(id->get<std::string>());
  }
  return ids;
}

// The request of the batch; none when there is nothing to send (delivered as is).
std::optional<ServerRequest> build_request(Engine& engine, const KindInfo& info,
                                           std::span<const db::OutboxItem> batch) {
  const db::OutboxItem& first = batch.front();
  if (info.batched) {
    json results = json::array();
    for (const db::OutboxItem& row : batch) results.push_back(row.payload);
    return ServerRequest{"POST", std::string(info.path), json{{"results", std::move(results)}},
                         batch_key(batch)};
  }
  if (info.kind == "alerts") {
    // Channels are looked up when the alert is sent, not when it was queued, so one confirmed in
    // the meantime is included.
    auto ids = channel_ids(engine, first.payload);
    if (ids.empty()) return std::nullopt;
    json body = {{"channels", ids},
                 {"events", member_or_null(first.payload, "events")},
                 {"kind", member_or_null(first.payload, "kind")}};
    return ServerRequest{"POST", std::string(info.path), std::move(body), first.idem};
  }
  json path = member_or_null(first.payload, "path");
  // A payload without a path string goes to the base path.
  std::string target = path.is_string() ? path.get<std::string>() : "/v1/tickets";
  if (!ticket_path_ok(target)) {
    // A row no ticket request made: it can never go out, so it is dropped unsent.
    spdlog::warn("ticket refused: not a ticket path");
    return std::nullopt;
  }
  return ServerRequest{"POST", std::move(target), member_or_null(first.payload, "body"),
                       first.idem};
}

}  // namespace

bool ticket_path_ok(std::string_view path) {
  constexpr std::string_view kBase = "/v1/tickets";
  if (path == kBase) return true;
  // The slash test keeps out longer names such as "/v1/ticketsx", and the size test before it
  // keeps the index within the text.
  if (!path.starts_with(kBase) || path.size() < kBase.size() + 1 || path[kBase.size()] != '/') {
    return false;
  }
  std::string_view rest = path.substr(kBase.size() + 1);
  const auto slash = rest.find('/');
  // "/v1/tickets/ab/close" splits into the id "ab" and the action "close". "/v1/tickets/ab" has no
  // second slash and fails here; "/v1/tickets/ab/close/x" gives the action "close/x" and fails
  // below.
  if (slash == std::string_view::npos || !path_id(rest.substr(0, slash))) return false;
  const std::string_view action = rest.substr(slash + 1);
  return action == "messages" || action == "close";
}

std::int64_t backoff_secs(std::int64_t attempts) {
  constexpr std::array<std::int64_t, 5> kDelays = {5, 30, 120, 600, 3600};
  // The clamp keeps the index inside the table: 7 attempts read the last entry, 3600.
  return kDelays[static_cast<std::size_t>(std::clamp<std::int64_t>(attempts, 0, 4))];
}

std::int64_t next_try_at(std::int64_t now, std::int64_t attempts, double unit,
                         std::optional<std::int64_t> retry_at) {
  std::int64_t d = backoff_secs(attempts);
  // With 2 attempts and a unit of 0.5, d is 120 and the jitter 30, so the next try comes 150
  // seconds from now.
  auto jitter = static_cast<std::int64_t>(unit * static_cast<double>(d) * 0.5);
  std::int64_t next = now + d + jitter;
  if (retry_at) {
    // Never later than a week, whatever the server asked.
    next = std::max(next, std::min(*retry_at, now + kMaxRetrySecs));
  }
  return next;
}

std::string batch_key(std::span<const db::OutboxItem> batch) {
  if (batch.size() == 1) return batch.front().idem;
  std::string keys;
  for (const db::OutboxItem& row : batch) {
    keys += row.idem;
    keys += '\n';
  }
  // The newline after each key keeps "ab", "c" apart from "a", "bc". The order of the rows counts
  // too.
  return "batch-" + sha256_hex(keys);
}

std::expected<json, ApiError> fetch_tickets(Engine& engine) {
  auto answer = server_call(engine, ServerRequest{"GET", "/v1/tickets", {}, {}});
  if (!answer) return answer;
  QUORVIX_TRY(from_db(engine.db->write(
      [&](db::Writer& w) { return put_setting(w, setting_key::kTickets, answer->dump()); })));
  // Sent after the write, so a listener that reads the settings row finds the new list.
  engine.events.send({{"type", "tickets"}});
  return answer;
}

std::expected<void, ApiError> flush_outbox(Engine& engine, OutboxRefusals* refusals) {
  for (;;) {
    // Read anew in each round, so a branch that continues must first have deleted its rows, or the
    // same ones would come back without end.
    QUORVIX_TRY_LET(due, from_db(db::due_outbox(*engine.db, engine.clock())));
    if (due.empty()) return {};

    // A copy, because the loop below moves rows out of `due`.
    const std::string kind = due.front().kind;
    const KindInfo* info = kind_info(kind);
    std::vector<db::OutboxItem> fresh;
    std::vector<std::int64_t> stale;
    for (db::OutboxItem& row : due) {
      if (row.kind != kind) continue;
      // A row exactly 86,400 seconds old is still sent; one second more makes it stale.
      if (info && info->batched && engine.clock() - row.created_at > kPoolMaxAgeSecs) {
        stale.push_back(row.id);
      } else {
        fresh.push_back(std::move(row));
      }
    }
    if (!stale.empty()) {
      if (auto done = db::delete_outbox(*engine.db, stale); !done) {
        return std::unexpected(user_error_text(std::move(done.error())));
      }
    }
    // The whole kind was stale and is now deleted, so the next round turns to what is left.
    if (fresh.empty()) continue;
    // The rows cut off here stay in the outbox and come up in later rounds.
    if (!info || !info->batched) fresh.resize(1);
    const auto ids = ids_of(fresh);

    std::optional<ServerRequest> request;
    if (info) request = build_request(engine, *info, fresh);
    // Starts as a success, so rows for which no request was built go on to the deletion below.
    std::expected<json, ApiError> sent = json(nullptr);
    if (request) sent = server_call(engine, *request);

    if (!sent && is_refusal(sent.error())) {
      spdlog::warn("{} refused: {}", kind, fmt_api_error(sent.error()));
      // A refusal stays a refusal at every try: the row goes, and the request that queued it
      // hears why.
      if (refusals) {
        for (const db::OutboxItem& row : fresh) refusals->insert_or_assign(row.idem, sent.error());
      }
    }
    if (sent || is_refusal(sent.error())) {
      if (auto done = db::delete_outbox(*engine.db, ids); !done) {
        return std::unexpected(user_error_text(std::move(done.error())));
      }
      // Skipped for a ticket dropped unsent. A failed fetch is ignored, since the ticket itself
      // has been delivered.
      if (sent && request && kind == "ticket") (void)fetch_tickets(engine);
      continue;
    }
    std::int64_t attempts = 0;
    // The row with the most attempts sets the delay for the whole batch.
    for (const db::OutboxItem& row : fresh) attempts = std::max(attempts, row.attempts);
    std::int64_t next_at =
        next_try_at(engine.clock(), attempts, random_unit(), sent.error().retry_at);
    if (auto done = db::retry_outbox(*engine.db, ids, next_at); !done) {
      return std::unexpected(user_error_text(std::move(done.error())));
    }
    // Due rows of other kinds are left for the next pass.
    return std::unexpected(std::move(sent.error()));
  }
}

}  // namespace quorvix::engine
