#pragma once

// The Google Play search job: a recent answer from the maker's shared Play pool, or the
// search page read through the user's proxy or this computer's own connection as the
// route allows. Pages that cannot be read and proxies that do not answer are recorded
// against the query rather than retried.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/countries.h"
#include "core/play_hit.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"
#include "stores/error.h"

namespace quorvix::engine {

inline constexpr std::string_view kPlaySearchKind = "playsearch";
inline constexpr std::string_view kPlaySearchPath = "/store/search";
inline constexpr std::string_view kPlayPoolPath = "/v1/pool/play/lookup";

// What a query's Play failure says, by the error that ended its search.
inline constexpr std::string_view kPlayUnreadableReason =
    "The store changed something. We are on it.";
inline constexpr std::string_view kPlayProxyDownReason =
    "Your proxy did not answer, so Play ranks are waiting.";

JobResult run_play_search_job(Runner& runner, const db::Job& job, std::stop_token stop);

// The package names of the results, in order.
std::vector<std::string> result_keys(std::span<const core::PlayHit> results);

// Writes the "playpool" outbox item when shared results are on; never fails.
void share_play_results(Engine& engine, std::string_view keyword, std::string_view country,
                        std::int64_t at, std::span<const std::string> packages);

// The "playpool" item: payload and idempotency key.
struct PlayPoolItem {
  nlohmann::json payload;
  std::string key;
};
PlayPoolItem play_pool_item(std::string_view norm, std::string_view country, std::int64_t at,
                            std::span<const std::string> packages);

// The search page address of the keyword text in the country.
std::string play_search_address(std::string_view keyword, const core::Country& country);

// NotAllowed for anything but the Play host's search page with the names q, hl, gl and c,
// c only as "apps".
std::optional<stores::StoreError> check_play_search_address(std::string_view address);

// A pool answer: the first result's time and package names; none when it is unusable.
struct PlayPoolAnswer {
  std::int64_t at = 0;
  std::vector<std::string> packages;
};
std::optional<PlayPoolAnswer> read_play_pool_answer(const nlohmann::json& answer, std::int64_t now);

}  // namespace quorvix::engine
