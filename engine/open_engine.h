#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/settings/secrets.h"

namespace quorvix::engine {

// What the engine construction hands to the open.
struct EngineParts {
  std::shared_ptr<SecretStore> secrets;
  Clock clock = system_clock();
  std::optional<stores::Fetcher> fetcher = std::nullopt;
  ServerOptions server = {};  // tests point the maker's server at a fake one
  // How often a keyring that refused the engine's own secrets is looked at again, quietly.
  std::chrono::milliseconds keyring_look_every{1000};
};

// Turns the data folder into a ready engine: a pending deletion or restore applied, the
// database opened, verified and migrated, a crash's leftovers put right, then the
// settings and state rows read, and the secrets: at once from a store that never prompts,
// else on a thread of their own (the engine's `secrets` tells when they are known). When
// such a store refused them, it is looked at again without asking anyone until they can be
// read, and the stored ones then take the place of this run's.
std::expected<std::shared_ptr<Engine>, ApiError> open_engine(const std::filesystem::path& data_dir,
                                                             EngineParts parts);

// Reads or makes "ai-token" and "device" into the engine, then lets the store's other calls
// go on. Answers the values when one of them serves this run only (the store could not read
// or keep it).
std::optional<OwnSecrets> take_own_secrets(Engine& engine);

// The settings row key under which a stored settings text that does not read is kept.
inline constexpr std::string_view kUnreadableSettingsKey = "settings_unreadable";

}  // namespace quorvix::engine
