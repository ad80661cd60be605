#pragma once

// Every change of the settings record goes through update_settings.

#include <array>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/settings/settings.h"

namespace quorvix::engine {

// Keys that only the user, in Quorvix itself, may change: what an AI client may do and
// where the data and the proxy route go.
inline constexpr std::array<std::string_view, 9> kPageOnlySettings = {
    "aiOn",        "aiRead",    "aiWrite",      "aiRemove",      "aiPort",
    "playConsent", "playProxy", "backupFolder", "sharedResults",
};

// Merges the patch into the record in effect, decodes and normalises the result, stores
// it and only then puts it in place, all under the settings write lock; then rebuilds
// the Google Play route, sends {"type":"settings"} and wakes the workers. A password typed into
// playProxy moves into the credential-store entry "play-proxy". Answers the record now in effect.
std::expected<Settings, ApiError> update_settings(Engine& engine, const Caller& caller,
                                                  const nlohmann::json& patch);

}  // namespace quorvix::engine
