/*
 * Brings the server's signed settings into the store clients. refresh_config fetches a document,
 * checks its signature and then its version, applies it and keeps it; apply_stored_config applies
 * the kept one without a request. Two settings rows are written: the parsed document, from which
 * stored_version reads the version to compare, and the signed text, which can be verified again
 * later.
 */
#include "engine/server/remote_config.h"
#include "core/try.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "core/json_text.h"
#include "engine/server/request.h"
#include "engine/settings/settings_table.h"
#include "stores/rules.h"

namespace quorvix::engine {

namespace {

using json = nlohmann::json;

std::optional<std::array<unsigned char, crypto_sign_BYTES>> signature_bytes(std::string_view text) {
  std::array<unsigned char, crypto_sign_BYTES> out{};
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops early at a character it
  // can't decode, so the end must be compared too. The length test refuses a signature shorter
  // than 64 bytes.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != out.size() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

// Rules and speed into the store clients; a rules value that does not read keeps the old ones.
void apply_document(Engine& engine, const json& document) {
  // Without a fetcher there is nothing to configure, and the document is passed over silently.
  if (!engine.fetcher) return;
  stores::Fetcher fetcher = *engine.fetcher;  // copies share the rules and the speed
  if (auto it = document.find("rules"); it != document.end() && it->is_object()) {
    auto rules = stores::read_rules(*it);
    if (rules) {
      fetcher.set_rules(std::move(*rules));
    } else {
      spdlog::warn("rules: {}", rules.error());
    }
  }
  if (auto it = document.find("speed"); it != document.end() && it->is_number()) {
    fetcher.set_speed(it->get<double>());
  }
}

ApiResult<json> read_document(std::string_view text) {
  auto document = core::parse_json(text);
  if (!document) return std::unexpected(validation_error(std::move(document.error())));
  return std::move(*document);
}

// Answers 0 when nothing is stored or the stored text does not read, so a received document with
// any positive version is then taken.
std::int64_t stored_version(Engine& engine) {
  auto text = get_setting(*engine.db, setting_key::kConfig);
  if (!text) return 0;
  auto stored = read_document(*text);
  return stored ? config_version(*stored) : 0;
}

ApiError unsigned_error() {
  return ApiError::with_message(ApiErrorKind::Forbidden,
                                "The settings from our server were not signed.");
}

}  // namespace

// A version that is missing, not an integer (3.0 counts as a float) or too large reads as 0.
std::int64_t config_version(const json& document) {
  if (!document.is_object()) return 0;
  auto it = document.find("version");
  if (it == document.end() || !it->is_number_integer()) return 0;
  // The JSON library keeps parsed non-negative integers as unsigned, and 2^63 would turn negative
  // in the conversion below.
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  return it->get<std::int64_t>();
}

bool config_signature_ok(const ServerClient& client, std::string_view payload,
                         std::string_view signature) {
  auto bytes = signature_bytes(signature);
  if (!bytes) return false;
  // One matching key is enough; with no keys the loop ends at once and the signature is refused.
  for (const PublicKey& key : client.server_keys) {
    if (crypto_sign_verify_detached(bytes->data(),
                                    reinterpret_cast<const unsigned char*>(payload.data()),
                                    payload.size(), key.data()) == 0) {
      return true;
    }
  }
  return false;
}

std::expected<void, ApiError> refresh_config(Engine& engine) {
  auto answer = server_request(engine, ServerRequest{"GET", "/v1/config", {}, {}}, std::nullopt);
  if (!answer) {
    // A server without a document is no error: the current settings stay.
    if (answer.error().kind == ApiErrorKind::NotFound) return {};
    return std::unexpected(std::move(answer.error()));
  }
  // An answer of the wrong shape, here or in the test below, also changes nothing and counts as
  // success.
  if (!answer->is_object()) return {};
  auto payload = answer->find("payload");
  auto signature = answer->find("signature");
  if (payload == answer->end() || signature == answer->end() || !payload->is_string() ||
      !signature->is_string()) {
    return {};
  }
  const auto& payload_text = payload->get_ref<const std::string&>();
  const auto& signature_text = signature->get_ref<const std::string&>();
  // Checked over the text as received, before anything reads it.
  if (!config_signature_ok(engine.server, payload_text, signature_text)) {
    return std::unexpected(unsigned_error());
  }
  // The non-throwing reader: a number beyond a double's range reads as null, never throws.
  QUORVIX_TRY_LET(document, read_document(payload_text));
  // With version 5 stored, 5 and 4 are ignored and 6 is taken, so an older document can't replace
  // a newer one although its signature is still valid. One that reads as 0 is not taken even when
  // nothing is stored.
  if (stored_version(engine) >= config_version(document)) return {};

  // Comes before the write: if that fails, the old version stays stored and a later refresh takes
  // the same document again.
  apply_document(engine, document);
  // The payload is kept as the exact text received. Dumping the parsed document could change
  // spacing or key order, and the signature would no longer match.
  json kept = {{"payload", payload_text}, {"signature", signature_text}};
  // Both rows go through one write call; a failure on the first returns before the second is put.
  QUORVIX_TRY(from_db(engine.db->write([&](db::Writer& w) -> db::DbResult<void> {
    if (auto put = put_setting(w, setting_key::kConfig, document.dump()); !put) {
      return std::unexpected(std::move(put.error()));
    }
    if (auto put = put_setting(w, setting_key::kConfigSigned, kept.dump()); !put) {
      return std::unexpected(std::move(put.error()));
    }
    return {};
  })));
  engine.events.send({{"type", "config"}});
  return {};
}

void apply_stored_config(Engine& engine) {
  auto text = get_setting(*engine.db, setting_key::kConfigSigned);
  if (!text) return;
  json kept = json::parse(*text, nullptr, false);
  if (!kept.is_object()) return;
  auto payload = kept.find("payload");
  auto signature = kept.find("signature");
  if (payload == kept.end() || signature == kept.end() || !payload->is_string() ||
      !signature->is_string()) {
    return;
  }
  const auto& payload_text = payload->get_ref<const std::string&>();
  // Verified again on each load, so stored text that was altered, or that the client's present
  // keys don't match, is not applied.
  if (!config_signature_ok(engine.server, payload_text, signature->get_ref<const std::string&>())) {
    spdlog::warn("config: the stored settings from our server are not signed; not applied");
    return;
  }
  auto document = read_document(payload_text);
  // No version test here: the kept document passed it when it was stored.
  if (document && document->is_object()) apply_document(engine, *document);
}

}  // namespace quorvix::engine
