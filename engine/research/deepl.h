#pragma once

// Keywords tracked only in stores whose language is not English get an English
// translation from DeepL, in the background, batch by batch. The key lives in the
// credential-store entry "deepl" and goes nowhere but into the authorization header of
// requests to DeepL's own hosts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/settings/secrets.h"
#include "stores/error.h"

namespace quorvix::engine::research {

inline constexpr std::string_view kDeeplSecret = "deepl";
inline constexpr std::string_view kDeeplFreeBase = "https://api-free.deepl.com";
inline constexpr std::string_view kDeeplPaidBase = "https://api.deepl.com";
inline constexpr std::int64_t kDeeplBatch = 50;
inline constexpr std::chrono::seconds kDeeplTimeout{20};

// The free plan's endpoint for a key ending in ":fx" (case matters), else the paid one.
std::string_view deepl_base(std::string_view key);

// Whether the credential store answers the entry "deepl" with a value; a failing store
// counts as none. The engine's store waits for the keyring's answer first.
bool deepl_key_set(SecretStore& secrets);

// DEEPL "DeepL could not be reached." with the client's description as detail.
ApiError deepl_unreachable(std::string detail);
ApiError deepl_unreachable(const stores::StoreError& error);

// The DEEPL error of an answer whose status is not 200.
ApiError deepl_refusal(std::uint16_t status);

// Asks DeepL's usage endpoint whether it knows the key; any JSON answer with 200 passes.
std::expected<void, ApiError> check_deepl_key(const Engine& engine, std::string_view key);

// Translates what is missing, batch by batch, until nothing is left, a batch stores
// nothing or something fails; sends "library" after every stored batch. Answers the rows
// stored. Without a key it ends at once with 0.
std::expected<std::int64_t, ApiError> translate_missing(Engine& engine);

// Runs translate_missing on a task of its own; a failure only writes "translate: CODE:
// message" to the log.
void spawn_translate(Engine& engine);

// spawn_translate when a key is stored, or may be: before the keyring answered, the task
// waits for it and then looks, so the caller never does.
void spawn_translate_if_keyed(Engine& engine);

}  // namespace quorvix::engine::research
