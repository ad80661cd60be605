#pragma once

// The App Store search job: a fresh shared answer of the pool, or the store's answer (an
// empty one confirmed by a probe), recorded with the job finished in the same write.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "core/norm.h"
#include "db/jobs.h"
#include "db/library/keywords.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

inline constexpr std::int64_t kSharedAnswerMaxAge = 86'400;
// A shared answer dated this far ahead of our clock is still taken; further is refused.
inline constexpr std::int64_t kSharedAnswerSkew = 300;
// Searched when the store answers a keyword with nothing, to tell an empty answer from a
// store that answers every word with nothing.
inline constexpr std::string_view kProbeWord = "weather";

JobResult run_search_job(Runner& runner, const db::Job& job, std::stop_token stop);

// Records the store's answer, lets the rank alerts run and offers the answer to the pool;
// finishes the job when there is one (a research search has none).
JobResult finish_search(Runner& runner, std::int64_t query_id, const db::QueryInfo& query,
                        std::span<const core::AppInfo> results, std::optional<std::int64_t> job_id);

// Whether a shared answer seen at `at` may stand in for a search at `now`.
bool shared_answer_usable(std::int64_t at, std::int64_t now);

// The "pool" outbox item: its payload and its idempotency key.
struct PoolItem {
  nlohmann::json payload;
  std::string key;
};
PoolItem pool_item(std::span<const core::AppInfo> results, std::string_view norm,
                   std::string_view country, core::Platform platform, std::int64_t at);

// Whole Unix seconds as "2026-01-05T08:00:00.000Z".
std::string utc_millis_text(std::int64_t seconds);

}  // namespace quorvix::engine
