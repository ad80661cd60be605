#pragma once

// The planned pass over the store checks that the scheduler starts once a day: the daily
// known-app check, the shared results lookup, then the planner.

#include <memory>
#include <stop_token>
#include <string_view>

#include "engine/engine.h"
#include "engine/planning/job_builders.h"
#include "engine/planning/source_health.h"
#include "engine/server_call.h"
#include "stores/store_source.h"

namespace quorvix::engine {

// A search whose first results have held one app for years: when it is missing, the
// App Store search answers are no longer read right.
inline constexpr std::string_view kKnownAppKeyword = "spotify";
inline constexpr std::string_view kKnownAppCountry = "us";
inline constexpr std::string_view kKnownAppKey = "324684580";
inline constexpr std::size_t kKnownAppWithin = 10;

// What a check run uses of the running engine besides the Engine record; without a store
// the known-app check and the pool are left out.
struct CheckRunParts {
  std::shared_ptr<const stores::StoreSource> store;  // burst off
  ServerCall server_call;                            // empty: the engine's own signed call
};

void check_run_task(Engine& engine, const CheckRunParts& parts, std::stop_token stop = {});

}  // namespace quorvix::engine
