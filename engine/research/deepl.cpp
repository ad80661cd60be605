#include "engine/research/deepl.h"
#include "core/try.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "core/unicode.h"
#include "db/library/translations.h"
#include "engine/planning/job_builders.h"
#include "stores/fetcher.h"
#include "stores/http_client.h"
#include "stores/url.h"

namespace quorvix::engine::research {

namespace {

using nlohmann::json;

ApiError deepl_error(std::string message, std::optional<std::string> detail = std::nullopt) {
  return ApiError::with_message(ApiErrorKind::Deepl, std::move(message), std::move(detail));
}

// A client of its own for DeepL: the shared client's test hooks (host map, CA), no proxy
// of the Google Play route, and DeepL's own time-out.
stores::StoreResult<std::shared_ptr<const stores::HttpClient>> deepl_client(const Engine& engine) {
  stores::HttpClientOptions options =
      engine.fetcher ? engine.fetcher->http_options() : stores::HttpClientOptions{};
  options.proxy.reset();
  options.timeout = kDeeplTimeout;
  options.connect_timeout =
      std::min<std::chrono::milliseconds>(options.connect_timeout, kDeeplTimeout);
  return stores::build_http_client(std::move(options));
}

// One request to DeepL, its answer read as JSON on status 200; every other outcome is
// its DEEPL error.
std::expected<json, ApiError> deepl_exchange(const Engine& engine, std::string_view key,
                                             std::string_view path,
                                             const std::optional<std::string>& body) {
  auto client = deepl_client(engine);
  if (!client) return std::unexpected(deepl_unreachable(client.error()));
  auto url = stores::Url::parse(fmt::format("{}{}", deepl_base(key), path));
  if (!url) return std::unexpected(deepl_unreachable(url.error()));
  stores::Headers headers = {{"authorization", fmt::format("DeepL-Auth-Key {}", key)}};
  if (body) headers.emplace_back("content-type", "application/json");
  const stores::BodyRule rule{[](std::uint16_t status) { return status == 200; },
                              stores::kAnswerCap, "the answer was too large"};
  auto reply = (*client)->send(*url, headers, body, rule);
  if (!reply) return std::unexpected(deepl_unreachable(reply.error()));
  if (reply->status != 200) return std::unexpected(deepl_refusal(reply->status));
  // Trailing white space is allowed; the reader skips it.
  try {
    return json::parse(reply->body);
  } catch (const json::exception& e) {
    return std::unexpected(deepl_unreachable(e.what()));
  }
}

// The batch's translations in batch order; an echo of the keyword is stored as "".
std::expected<std::vector<db::TranslationPair>, ApiError> read_translations(
    const json& answer, const std::vector<std::string>& texts) {
  const json* list = nullptr;
  if (answer.is_object()) {
    if (auto it = answer.find("translations"); it != answer.end()) list = &*it;
  }
  if (list == nullptr || !list->is_array() || list->size() != texts.size()) {
    return std::unexpected(deepl_error("DeepL answered something unexpected."));
  }
  std::vector<db::TranslationPair> pairs;
  pairs.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json& element = (*list)[i];
    std::string translation;
    if (element.is_object()) {
      if (auto it = element.find("text"); it != element.end() && it->is_string()) {
        translation = std::string(core::trim_white_space(it->get_ref<const std::string&>()));
      }
    }
    if (core::unicode_lower(translation) == core::unicode_lower(texts[i])) translation.clear();
    pairs.push_back({texts[i], std::move(translation)});
  }
  return pairs;
}

}  // namespace

std::string_view deepl_base(std::string_view key) {
  return key.ends_with(":fx") ? kDeeplFreeBase : kDeeplPaidBase;
}

bool deepl_key_set(SecretStore& secrets) {
  auto stored = secrets.read(kDeeplSecret);
  return stored && stored->has_value();
}

ApiError deepl_unreachable(std::string detail) {
  return deepl_error("DeepL could not be reached.", std::move(detail));
}

ApiError deepl_unreachable(const stores::StoreError& error) {
  // The client's texts name no address; the sentence of a store error would speak of a
  // store, so the plain cases get words of their own.
  switch (error.kind) {
    case stores::StoreErrorKind::Offline:
      return deepl_unreachable("no connection");
    case stores::StoreErrorKind::Timeout:
      return deepl_unreachable("no answer in time");
    case stores::StoreErrorKind::Unreadable:
      return deepl_unreachable(error.text);
    default:
      return deepl_unreachable(stores::store_error_text(error));
  }
}

ApiError deepl_refusal(std::uint16_t status) {
  if (status == 401 || status == 403) return deepl_error("DeepL does not know this key.");
  if (status == 456) return deepl_error("Your DeepL account has no characters left this month.");
  return deepl_error("DeepL could not answer. Try again later.", std::to_string(status));
}

std::expected<void, ApiError> check_deepl_key(const Engine& engine, std::string_view key) {
  QUORVIX_TRY(deepl_exchange(engine, key, "/v2/usage", std::nullopt));
  return {};
}

std::expected<std::int64_t, ApiError> translate_missing(Engine& engine) {
  // Read for every run, so a changed or removed key takes effect at the next one.
  auto stored = engine.secrets->read(kDeeplSecret);
  if (!stored || !*stored) return 0;
  const std::string key = std::move(**stored);

  std::int64_t total = 0;
  // A closing program does not wait for more than the batch in flight.
  while (!engine.stopping) {
    QUORVIX_TRY_LET(batch, from_db(db::untranslated_keywords(*engine.db, kDeeplBatch)));
    if (batch.empty()) return total;

    const std::string body = json{{"target_lang", "EN-US"}, {"text", batch}}.dump();
    QUORVIX_TRY_LET(answer, deepl_exchange(engine, key, "/v2/translate", body));
    QUORVIX_TRY_LET(pairs, read_translations(answer, batch));

    QUORVIX_TRY_LET(saved, from_db(db::save_translation(*engine.db, pairs, "en", "DeepL")));
    // Keywords removed in between: stop rather than ask for the same batch again.
    if (saved == 0) return total;
    total += saved;
    library_changed(engine);
  }
  return total;
}

void spawn_translate(Engine& engine) {
  engine.tasks.spawn([&engine](std::stop_token) {
    auto done = translate_missing(engine);
    if (!done) spdlog::info("translate: {}", fmt_api_error(done.error()));
  });
}

void spawn_translate_if_keyed(Engine& engine) {
  if (!engine.secrets->is_answered() || deepl_key_set(*engine.secrets)) spawn_translate(engine);
}

}  // namespace quorvix::engine::research
