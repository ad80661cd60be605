#pragma once

// One keyword side by side in up to twelve App Store countries, with a search queued at
// once for every country whose latest answer is missing or a day old.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_kind.h"
#include "db/views/keyword_detail.h"
#include "engine/api/args.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

inline constexpr std::size_t kCompareCountries = 12;
// An answer this old or older is searched again.
inline constexpr std::int64_t kCompareStaleSecs = 86'401;

struct CompareRow {
  std::string country;  // as the request wrote it
  std::int64_t query_id = 0;
  bool waiting = false;                     // this call queued a search of the query
  std::optional<db::KeywordDetail> detail;  // none when never checked

  bool operator==(const CompareRow&) const = default;
};

ApiResult<std::vector<CompareRow>> compare_countries(Engine& engine, std::string_view text,
                                                     std::span<const std::string> countries,
                                                     core::Platform platform);

nlohmann::json compare_rows_json(const std::vector<CompareRow>& rows);

}  // namespace quorvix::engine::api
