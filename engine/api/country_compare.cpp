/*
 * Gives the same keyword one row for each recognised country, pairing its stored answer with a
 * flag that a new search was queued. The loop only gathers the ids of stale queries, and a single
 * call after it queues them together. A failure in a lookup or in the queueing returns the error
 * and drops the rows already built.
 */
#include "engine/api/country_compare.h"
#include "core/try.h"

#include <utility>

#include "core/countries.h"
#include "db/library/keywords.h"
#include "engine/api/helpers.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<std::vector<CompareRow>> compare_countries(Engine& engine, std::string_view text,
                                                     std::span<const std::string> countries,
                                                     core::Platform platform) {
  const std::int64_t now = engine.clock();
  std::vector<CompareRow> rows;
  std::vector<std::int64_t> stale;
  // Every entry counts toward the cap, also one that names no country.
  for (const std::string& entry : countries.first(std::min(countries.size(), kCompareCountries))) {
    if (core::country(entry) == nullptr) continue;
    // The query keeps the table's lower-case code, so "US" and "us" are one query.
    QUORVIX_TRY_LET(query, from_db(db::query_id_for(*engine.db, text, entry, platform)));
    QUORVIX_TRY_LET(detail, from_db(db::keyword_detail(*engine.db, query, std::nullopt)));
    CompareRow row{entry, query, false, std::nullopt};
    // The limit is 86,401 seconds, so an answer aged 86,400 is still fresh. A query never checked
    // has no time and counts as stale. This must be worked out before detail is moved into the
    // row.
    const bool fresh = detail.checked_at && now - *detail.checked_at < kCompareStaleSecs;
    // A stale answer stays in the row, so it can be shown while the new search waits.
    if (detail.checked_at) row.detail = std::move(detail);
    if (!fresh) {
      stale.push_back(query);
      row.waiting = true;
    }
    rows.push_back(std::move(row));
  }
  if (auto queued = queue_jobs(engine, search_jobs(stale), RunKind::NoRun); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return rows;
}

json compare_rows_json(const std::vector<CompareRow>& rows) {
  json out = json::array();
  for (const CompareRow& row : rows) {
    out.push_back(json{{"country", row.country},
                       {"queryId", row.query_id},
                       {"waiting", row.waiting},
                       {"detail", row.detail ? json(*row.detail) : json(nullptr)}});
  }
  return out;
}

}  // namespace quorvix::engine::api
