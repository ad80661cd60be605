// Support tickets: read from the stored copy of the server's list, written through the
// outbox so that a ticket written offline goes out later.

#include <array>
#include <string>

#include "core/try.h"
#include "db/outbox.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/server_body.h"
#include "engine/server/outbox_delivery.h"
#include "engine/server/request.h"
#include "engine/settings/secrets.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// What a new ticket may carry. The page bounds the message to 4,000 characters and the
// subject to 90; the bounds are in bytes, four to a character.
constexpr std::array kTicketKeys = {BodyKey{"message", 16'000}, BodyKey{"subject", 400},
                                    BodyKey{"technical", 400}, BodyKey{"topic", 40}};

// Queues the request, then tries to send the outbox at once. A ticket the server refuses
// leaves the outbox and answers "sent" false with the server's "message".
ApiResult<json> queue_ticket(Engine& engine, std::string path, json body) {
  json payload = {{"body", std::move(body)}, {"path", std::move(path)}};
  // A key of its own for every request; every attempt at this one carries it.
  const std::string idem = "ticket-" + std::string(head24(random_token()));
  if (auto queued = db::enqueue_outbox(*engine.db, "ticket", payload, idem, engine.clock());
      !queued) {
    return std::unexpected(user_error_text(std::move(queued.error())));
  }
  OutboxRefusals refusals;
  const bool flushed = flush_outbox(engine, &refusals).has_value();
  auto refused = refusals.find(idem);
  auto list = read_setting_json(*engine.db, setting_key::kTickets);
  json answer = {{"sent", flushed && refused == refusals.end()},
                 {"tickets", list ? std::move(*list) : json(nullptr)}};
  // The server will never take this one: the user reads why and keeps the text.
  if (refused != refusals.end()) answer["message"] = refused->second.message;
  return answer;
}

}  // namespace

ApiResult<json> tickets(Request& r) {
  QUORVIX_TRY_LET(fresh, arg_opt_bool(r.args, "fresh"));
  if (fresh.value_or(false)) (void)fetch_tickets(r.engine);  // the stored list answers anyway
  auto list = read_setting_json(*r.engine.db, setting_key::kTickets);
  return list ? std::move(*list) : json{{"tickets", json::array()}};
}

ApiResult<json> tickets_read(Request& r) {
  (void)server_call(r.engine, ServerRequest{"POST", "/v1/tickets/read", json::object(), {}});
  (void)fetch_tickets(r.engine);
  return nullptr;
}

ApiResult<json> ticket_new(Request& r) {
  QUORVIX_TRY_LET(body, allowed_body(r.args, kTicketKeys));
  return queue_ticket(r.engine, "/v1/tickets", std::move(body));
}

ApiResult<json> ticket_reply(Request& r) {
  QUORVIX_TRY_LET(id, arg_path_id(r.args));
  QUORVIX_TRY_LET(message, arg_text(r.args, "message"));
  return queue_ticket(r.engine, "/v1/tickets/" + id + "/messages",
                      json{{"message", std::move(message)}});
}

ApiResult<json> ticket_close(Request& r) {
  QUORVIX_TRY_LET(id, arg_path_id(r.args));
  return queue_ticket(r.engine, "/v1/tickets/" + id + "/close", json::object());
}

}  // namespace quorvix::engine::api
