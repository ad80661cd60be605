#pragma once

// App Store search answers: the last answer of each query, one summary a day with its
// difficulty, every whole answer, and the places of the watched App Store apps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_info.h"
#include "db/db.h"
#include "db/error.h"
#include "db/observations/ranks.h"
#include "db/sqlite.h"

namespace quorvix::db {

// One App Store search answer to record.
struct SearchAnswer {
  std::vector<core::AppInfo> results;  // the apps with their details, in store order
  std::vector<std::uint64_t> ids;      // the whole answer in store order; empty: read the keys
  std::string source = "device";       // "device" or "shared"
  std::int64_t at = 0;                 // Unix seconds
};

// A watched app whose standing differs between the previous check and this one.
struct RankChange {
  std::int64_t app_id = 0;
  RankState before;
  RankState now;
  friend bool operator==(const RankChange&, const RankChange&) = default;
};

// Version of the difficulty score written into checks.formula.
inline constexpr int kDifficultyFormula = 1;

// Records the answer of the query in one write: latest, the day's check, the result list,
// the watched apps' places; clears the query's failure and finishes the job when given
// (closing its run at `now`). Answers the rank changes of the watched App Store apps.
// An unknown query is NotFound and writes nothing.
DbResult<std::vector<RankChange>> record_search_result(Db& db, std::int64_t query_id,
                                                       const SearchAnswer& answer,
                                                       std::optional<std::int64_t> job_id,
                                                       std::int64_t now);

struct DifficultyScore {
  std::int64_t value = 0;
  double from_ratings = 0;
  double from_names = 0;
  friend bool operator==(const DifficultyScore&, const DifficultyScore&) = default;
};

// The difficulty of an answer of `id_count` ids for the keyword's normal form; none when
// the answer has fewer records than min(id_count, 10).
std::optional<DifficultyScore> difficulty_score(std::string_view norm,
                                                std::span<const core::AppInfo> results,
                                                std::size_t id_count);

// Steps "SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at": the next row, or
// none at the end; an apps cell that is not a BLOB is an error.
DbResult<std::optional<std::pair<std::int64_t, Blob>>> next_result_list_row(Statement& st);

}  // namespace quorvix::db
