#pragma once

// Google Play search answers, kept per App Store query (the same keyword and country).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/play_hit.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

using PlayHit = core::PlayHit;

// An own or rival Google Play app whose 1-based place moved.
struct PlayRankChange {
  std::int64_t app_id = 0;
  std::optional<std::uint32_t> now;     // absent: not in the new answer
  std::optional<std::uint32_t> before;  // absent: not in the previous answer
  friend bool operator==(const PlayRankChange&, const PlayRankChange&) = default;
};

// What the stored answers say about one app in one query.
struct PlayAnswers {
  std::int64_t query_id = 0;
  std::optional<std::uint32_t> rank;    // place in the newest answer
  std::int64_t total = 0;               // of the newest answer; 0 without one
  std::optional<std::int64_t> at;       // of the newest answer
  std::optional<std::uint32_t> before;  // place in the answer before the newest
  std::optional<std::string> failure;   // a failure not older than the newest answer
  friend bool operator==(const PlayAnswers&, const PlayAnswers&) = default;
};

// Stores the answer and saves its apps (not for a "shared" answer); clears the query's
// failure. Answers the moves of the tracking products' own and rival Play apps; none on the
// query's first answer. Does not finish the job.
DbResult<std::vector<PlayRankChange>> record_play_search(Db& db, std::int64_t query_id,
                                                         std::int64_t at, std::string_view source,
                                                         std::span<const PlayHit> hits);

// Remembers why the query's Google Play search failed, at `now`.
DbResult<void> record_play_failure(Db& db, std::int64_t query_id, std::string_view reason,
                                   std::int64_t now);

// When the query was last answered on Google Play.
DbResult<std::optional<std::int64_t>> last_play_check(Db& db, std::int64_t query_id);

// The places of the app (a Google Play app's row id) in each query, in the order asked.
// NotFound when the app has no row.
DbResult<std::vector<PlayAnswers>> play_answers(Db& db, std::int64_t app_id,
                                                std::span<const std::int64_t> query_ids);

}  // namespace quorvix::db
