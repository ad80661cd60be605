#pragma once

// The engine's task for the maker's server: due refreshes, then the outbox, then a wait.

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>
#include <string_view>

#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

inline constexpr std::int64_t kConfigEverySecs = 86'400;
inline constexpr std::int64_t kPopularityEverySecs = 21'600;
inline constexpr std::int64_t kPopularityUnknownEverySecs = 3'600;
inline constexpr std::int64_t kTicketsEverySecs = 1'800;
inline constexpr std::int64_t kRetryFailedSecs = 900;
inline constexpr std::chrono::seconds kServerWait{60};

// The refreshes that are due, one after another, then one outbox pass. No wait.
void server_cycle(Engine& engine);

// Runs cycles until the engine stops, waiting up to 60 s (or a server wake) between them.
void server_task(Engine& engine, std::stop_token stop);

// Fetches one country's popularity list and stores it unless the stored one has the same
// week; the server's NOT_FOUND marks the country as not covered. The code is stored and
// asked for in lower case.
std::expected<void, ApiError> refresh_popularity_list(Engine& engine, std::string_view country);

// The popularity lists of the library's countries and the settings' country.
std::expected<void, ApiError> refresh_popularity(Engine& engine);

}  // namespace quorvix::engine
