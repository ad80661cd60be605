#pragma once

// Before a check run plans its searches: asks the maker's pool for shared answers to the
// queries not answered today, completes them with App Store details and parks them for the
// search jobs. Never fails towards the run: a failure leaves one log line and the parked
// answers as they were.

#include <cstddef>
#include <stop_token>

#include "engine/engine.h"
#include "engine/planning/pool_answers.h"
#include "engine/server_call.h"
#include "stores/store_source.h"

namespace quorvix::engine {

inline constexpr std::size_t kPoolItemsPerRequest = 100;
inline constexpr std::size_t kPoolDetailedApps = 10;
// An App Store search answer holds at most this many apps; a longer shared one is cut.
inline constexpr std::size_t kPoolMaxIds = 200;
// A shared answer may be dated this far ahead of this computer's clock.
inline constexpr std::int64_t kPoolClockSlackSecs = 300;

// `store` is the adapter whose requests wait their turn (burst off).
void pool_lookup(Engine& engine, const ServerCall& server_call, const stores::StoreSource& store,
                 PoolAnswers& answers, std::stop_token stop = {});

}  // namespace quorvix::engine
