// The settings of outside connections: the Google Play consent and proxy, the DeepL key
// and the AI connection.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/try.h"
#include "core/unicode.h"
#include "engine/ai/ai_setup.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/research/deepl.h"
#include "engine/settings/play_route.h"
#include "engine/settings/settings_table.h"
#include "engine/settings/settings_update.h"
#include "engine/settings/web_url.h"
#include "stores/proxy.h"

namespace quorvix::engine::api {

namespace {

using nlohmann::json;

// Answers a GET of "/generate_204" with 204 and nothing else.
constexpr std::string_view kConnectivityCheck = "https://www.google.com/generate_204";
constexpr std::size_t kDeeplKeyMost = 100;

ApiResult<json> current_settings_answer(Engine& engine) {
  return settings_answer(engine.settings.copy());
}

// Whether two proxies are the same one to send a stored password to: scheme, host, port
// and user name all equal.
bool same_proxy(const WebUrl& a, const std::optional<std::string>& stored) {
  if (!stored) return false;
  auto b = parse_web_url(*stored);
  return b && a.scheme == b->scheme && a.host == b->host && a.port == b->port &&
         a.username == b->username;
}

// Sends one GET through the proxy to the connectivity check and reads its status.
ApiResult<void> check_proxy(const Engine& engine, std::string_view address,
                            std::optional<std::string> password) {
  stores::HttpClientOptions base =
      engine.fetcher ? engine.fetcher->http_options() : stores::HttpClientOptions{};
  auto client = stores::client_with_proxy(address, std::move(password), std::move(base));
  if (!client) return std::unexpected(invalid_request(stores::store_error_text(client.error())));
  auto target = stores::Url::parse(kConnectivityCheck);
  if (!target) return std::unexpected(invalid_request("The proxy did not answer."));
  const stores::BodyRule no_body{[](std::uint16_t) { return false; }, 0, ""};
  auto reply = (*client)->send(*target, {}, std::nullopt, no_body);
  if (!reply) return std::unexpected(invalid_request("The proxy did not answer."));
  if (reply->status == 407) {
    return std::unexpected(invalid_request("The proxy asked for a user name and password."));
  }
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(invalid_request(fmt::format("The proxy answered {}.", reply->status)));
  }
  return {};
}

// Puts the entry back as it was read before a change.
void put_back_secret(SecretStore& secrets, std::string_view name,
                     const std::expected<std::optional<std::string>, std::string>& old) {
  if (!old) return;  // what was there is unknown, so nothing is guessed
  if (*old) {
    (void)secrets.write(name, **old);
  } else {
    (void)secrets.remove(name);
  }
}

ApiResult<json> has_deepl_key(Engine& engine) {
  return json{{"has", research::deepl_key_set(*engine.secrets)}};
}

bool looks_like_deepl_key(std::string_view key) {
  if (key.size() > kDeeplKeyMost) return false;
  for (char c : key) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) return false;
  }
  return true;
}

// A JSON array of exactly [client, text, at], at a whole number that fits 64 bits.
std::optional<AiSeen> read_ai_seen_row(std::string_view text) {
  json row = json::parse(text, nullptr, false);
  if (!row.is_array() || row.size() != 3 || !row[0].is_string() || !row[1].is_string() ||
      !row[2].is_number_integer()) {
    return std::nullopt;
  }
  if (row[2].is_number_unsigned() &&
      row[2].get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return AiSeen{row[0].get<std::string>(), row[1].get<std::string>(), row[2].get<std::int64_t>()};
}

// The last AI client seen: the one of this run, else the stored row.
std::optional<AiSeen> load_ai_seen(const std::optional<AiSeen>& seen, db::Db& db) {
  if (seen) return seen;
  auto text = get_setting(db, setting_key::kAiSeen);
  if (!text) return std::nullopt;
  return read_ai_seen_row(*text);
}

json ai_seen_json(const std::optional<AiSeen>& seen) {
  if (!seen) return nullptr;
  return json{{"at", seen->at}, {"client", seen->client}, {"text", seen->status}};
}

}  // namespace

ApiResult<json> play_consent(Request& r) {
  QUORVIX_TRY_LET(kind, arg_text(r.args, "kind"));
  if (auto set = set_play_consent(r.engine, kind); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return current_settings_answer(r.engine);
}

ApiResult<json> play_proxy(Request& r) {
  QUORVIX_TRY_LET(typed, arg_text(r.args, "address"));
  // A password is used as typed: blanks inside or around it can be part of it. One of
  // blanks only, or a value that is no text, counts as none.
  std::optional<std::string> password;
  if (auto it = r.args.find("password"); it != r.args.end() && it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    if (!core::trim_white_space(text).empty()) password = text;
  }
  Engine& engine = r.engine;
  SecretStore& secrets = *engine.secrets;
  const std::string address(core::trim_white_space(typed));

  if (address.empty()) {
    const auto old = secrets.read(kPlayProxySecret);
    // A password that stays in the keyring is never answered as gone: the proxy stays too.
    if (auto removed = secrets.remove(kPlayProxySecret); !removed) {
      return std::unexpected(invalid_request(removed.error()));
    }
    auto updated = update_settings(engine, r.caller, json{{"playProxy", nullptr}});
    if (!updated) {
      put_back_secret(secrets, kPlayProxySecret, old);  // the proxy stays, so does its password
      return std::unexpected(std::move(updated.error()));
    }
    return current_settings_answer(engine);
  }

  auto url = parse_web_url(address);
  if (!url) {
    return std::unexpected(
        invalid_request("Write it like http://host:port or http://user@host:port."));
  }
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
    return std::unexpected(invalid_request("Only http and https proxies, with a host and a port."));
  }
  // A password written into the address is kept decoded, like a typed one, and the
  // address goes on without it.
  std::optional<std::string> in_address;
  if (!url->password.empty()) in_address = percent_decode(url->password);
  url->password.clear();
  std::string stored_form = url->text();
  while (stored_form.ends_with('/')) stored_form.pop_back();

  // The password checked is the one that will be kept. The stored one is only sent to the
  // proxy it was given for.
  std::optional<std::string> fresh = password ? password : in_address;
  const bool reuse = !fresh && same_proxy(*url, engine.settings.copy().play_proxy);
  std::optional<std::string> checked =
      fresh ? fresh : (reuse ? read_secret(secrets, kPlayProxySecret) : std::nullopt);
  if (auto passed = check_proxy(engine, stored_form, std::move(checked)); !passed) {
    return std::unexpected(std::move(passed.error()));
  }

  // The entry changes before the settings, so the route rebuilt with them reads the
  // password that belongs to the new proxy; a failed update puts the old one back.
  const auto old = secrets.read(kPlayProxySecret);
  if (fresh) {
    if (auto kept = secrets.write(kPlayProxySecret, *fresh); !kept) {
      return std::unexpected(invalid_request(kept.error()));
    }
  } else if (!reuse) {
    if (auto removed = secrets.remove(kPlayProxySecret); !removed) {
      return std::unexpected(invalid_request(removed.error()));
    }
  }
  auto updated = update_settings(engine, r.caller, json{{"playProxy", stored_form}});
  if (!updated) {
    if (fresh || !reuse) put_back_secret(secrets, kPlayProxySecret, old);
    return std::unexpected(std::move(updated.error()));
  }
  return current_settings_answer(engine);
}

ApiResult<json> deepl(Request& r) { return has_deepl_key(r.engine); }

ApiResult<json> deepl_set(Request& r) {
  QUORVIX_TRY_LET(typed, arg_text(r.args, "key"));
  const std::string key(core::trim_white_space(typed));
  SecretStore& secrets = *r.engine.secrets;
  if (key.empty()) {
    // A key the keyring kept (a locked keyring whose prompt was dismissed) is never answered
    // as removed.
    if (auto removed = secrets.remove(research::kDeeplSecret); !removed) {
      return std::unexpected(invalid_request(removed.error()));
    }
    return has_deepl_key(r.engine);
  }
  if (!looks_like_deepl_key(key)) {
    return std::unexpected(invalid_request("That does not look like a DeepL key."));
  }
  if (auto known = research::check_deepl_key(r.engine, key); !known) {
    return std::unexpected(std::move(known.error()));
  }
  if (auto kept = secrets.write(research::kDeeplSecret, key); !kept) {
    return std::unexpected(invalid_request(kept.error()));
  }
  research::spawn_translate(r.engine);
  return has_deepl_key(r.engine);
}

ApiResult<json> ai(Request& r) {
  Engine& engine = r.engine;
  // Each value under its own lock, one after the other.
  std::optional<std::string> address = engine.mcp_address.copy();
  std::string token = engine.mcp_token.copy();
  json program = "";
  if (auto file = program_file()) {
    if (auto text = path_json(*file)) program = std::move(*text);
  }
  // The copy first: the row is read without the slot's lock, which a server's reading thread
  // takes to record a tool call.
  json last = ai_seen_json(load_ai_seen(engine.ai_seen.copy(), *engine.db));
  return json{{"address", address ? json(*address) : json(nullptr)},
              {"last", std::move(last)},
              {"program", std::move(program)},
              {"token", std::move(token)}};
}

ApiResult<json> ai_setup(Request& r) {
  QUORVIX_TRY_LET(client, arg_text(r.args, "client"));
  QUORVIX_TRY_LET(setup, connect_ai_client(client, process_ai_setup_env()));
  auto file = path_json(setup.file);
  if (!file) return std::unexpected(ApiError::of(ApiErrorKind::Internal, file.error()));
  json backup = nullptr;
  if (setup.backup) {
    auto text = path_json(*setup.backup);
    if (!text) return std::unexpected(ApiError::of(ApiErrorKind::Internal, text.error()));
    backup = std::move(*text);
  }
  return json{{"backup", std::move(backup)}, {"file", std::move(*file)}};
}

ApiResult<json> ai_new_token(Request& r) {
  std::string token = random_token();
  if (auto kept = internal_error(r.engine.secrets->write("ai-token", token)); !kept) {
    return std::unexpected(std::move(kept.error()));
  }
  r.engine.mcp_token.set(std::move(token));
  return nullptr;
}

}  // namespace quorvix::engine::api
