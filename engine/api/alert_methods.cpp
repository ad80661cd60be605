// The alert events as the user reads them, a sample notice, and the remote alert channels
// kept at the maker's server.

#include <spdlog/spdlog.h>

#include <array>
#include <string>

#include "core/try.h"
#include "db/alert_events.h"
#include "engine/alerts/alert_delivery.h"
#include "engine/alerts/alert_text.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/server_body.h"
#include "engine/server/request.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

constexpr std::int64_t kEventsLimit = 50;

// What a new channel may carry: its kind ("email" or "telegram") and the address to confirm.
constexpr std::array kChannelKeys = {BodyKey{"email", 254}, BodyKey{"kind", 16}};

json alert_events_json(const std::vector<std::pair<std::int64_t, json>>& events) {
  json out = json::array();
  for (const auto& [at, event] : events) {
    AlertText text = alert_text(event);
    out.push_back({{"at", at}, {"body", std::move(text.body)}, {"title", std::move(text.title)}});
  }
  return out;
}

// Fetches the channel list and keeps it as the row the alert delivery addresses. A server
// error leaves the stored list as it was; a failed write is the error.
ApiResult<void> store_channels(Engine& engine) {
  auto list = server_call(engine, ServerRequest{"GET", "/v1/alerts/channels", {}, {}});
  if (!list) return {};
  return from_db(save_setting(*engine.db, setting_key::kChannels, *list));
}

// After a change at the server, so that deliveries follow it without waiting for the page.
void refresh_channels(Engine& engine, std::string_view method) {
  if (auto stored = store_channels(engine); !stored) {
    spdlog::info("{}: {}", method, fmt_api_error(stored.error()));
  }
}

}  // namespace

ApiResult<json> events(Request& r) {
  QUORVIX_TRY_LET(limit, arg_or(r.args, "limit", kEventsLimit));
  QUORVIX_TRY_LET(rows, from_db(db::recent_alert_events(*r.engine.db, limit)));
  return alert_events_json(rows);
}

ApiResult<json> alerts_sample(Request& r) {
  // The notice reads its texts as markup, as for every real alert.
  AlertText text = alert_text(sample_alert_event(), AlertTextForm::Markup);
  send_event(r.engine, json{{"type", "notify"}, {"title", text.title}, {"body", text.body}});
  return nullptr;
}

ApiResult<json> channels(Request& r) {
  if (auto stored = store_channels(r.engine); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  auto list = read_setting_json(*r.engine.db, setting_key::kChannels);
  return list ? std::move(*list) : json::array();
}

ApiResult<json> channel_add(Request& r) {
  QUORVIX_TRY_LET(body, allowed_body(r.args, kChannelKeys));
  auto answer =
      server_call(r.engine, ServerRequest{"POST", "/v1/alerts/channels", std::move(body), {}});
  if (!answer) return answer;
  refresh_channels(r.engine, "channel.add");
  return answer;
}

ApiResult<json> channel_confirm(Request& r) {
  QUORVIX_TRY_LET(id, arg_path_id(r.args));
  QUORVIX_TRY_LET(code, arg_text(r.args, "code"));
  auto answer = server_call(
      r.engine,
      ServerRequest{
          "POST", "/v1/alerts/channels/" + id + "/confirm", json{{"code", std::move(code)}}, {}});
  if (!answer) return answer;
  refresh_channels(r.engine, "channel.confirm");
  return answer;
}

ApiResult<json> channel_remove(Request& r) {
  QUORVIX_TRY_LET(id, arg_path_id(r.args));
  QUORVIX_TRY(server_call(r.engine, ServerRequest{"DELETE", "/v1/alerts/channels/" + id, {}, {}}));
  refresh_channels(r.engine, "channel.remove");
  return nullptr;
}

ApiResult<json> channel_test(Request& r) {
  // The id travels in the body, so it needs no path check.
  QUORVIX_TRY_LET(id, arg_text(r.args, "id"));
  json delivery = {{"channels", json::array({std::move(id)})},
                   {"events", json::array({sample_alert_event()})},
                   {"kind", "test"}};
  QUORVIX_TRY(
      server_call(r.engine, ServerRequest{"POST", "/v1/alerts/send", std::move(delivery), {}}));
  return nullptr;
}

}  // namespace quorvix::engine::api
