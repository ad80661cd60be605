#pragma once

// Opening the engine and starting everything that runs inside it, the one way for the
// program, the page's HTTP bridge and the headless AI host alike.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/open_engine.h"
#include "engine/upkeep/power.h"
#include "stores/fetcher.h"

namespace quorvix::engine {

struct LaunchParts {
  EngineParts engine;  // secrets, clock and the maker's server; tests point these at fakes
  // Used when `engine.fetcher` is none; tests give the host map and the test CA here.
  stores::FetcherOptions fetcher = {};
  std::shared_ptr<PowerStatus> power;  // none: the system's
};

// Opens the engine on the data folder, then starts the source workers with the alert hooks
// (before their first job they queue the first checks that a kill right after adding keywords
// lost, engine/planning/first_checks.h), the scheduler with its check run, digest and
// maintenance, the server task, and the warming of what the most-asked answers keep
// (engine/upkeep/warming.h).
std::expected<std::shared_ptr<Engine>, ApiError> launch_engine(
    const std::filesystem::path& data_dir, LaunchParts parts);

}  // namespace quorvix::engine
