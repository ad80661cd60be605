#pragma once

// Reads over every tracked keyword of every product: the order in which check runs queue
// their searches, and the status of each country since a run began.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

// One query as the planner sees it.
struct QueryTurn {
  std::int64_t query_id = 0;
  bool idea_only = false;  // every unpaused product tracking it is an idea
  std::optional<std::int64_t> latest_at;

  bool operator==(const QueryTurn&) const = default;
};

struct CountryStatus {
  std::string country;
  std::int64_t total = 0;    // tracked queries, counted once
  std::int64_t waiting = 0;  // with a search job queued or running
  std::int64_t done = 0;     // checked at or after `since`
  std::int64_t failed = 0;   // failed at or after `since`

  bool operator==(const CountryStatus&) const = default;
};

// Keys "country", "total", "waiting", "done", "failed" in this order.
void to_json(nlohmann::ordered_json& j, const CountryStatus& status);

// Queries tracked by unpaused products: those of apps and unreleased apps first, then
// idea-only ones; each group by the smallest product position, then the first tracked row.
DbResult<std::vector<QueryTurn>> check_order(Db& db);

// Queries tracked by unpaused products that were never checked (no answer, no failure) and
// have no search job waiting: those whose first check a kill right after adding them lost.
// In the order they were first tracked.
DbResult<std::vector<std::int64_t>> never_checked_queries(Db& db);

// The time of each query's last answer, none for a query never answered; in the order given.
DbResult<std::vector<std::optional<std::int64_t>>> latest_times(
    Db& db, std::span<const std::int64_t> query_ids);

// One line per country: nothing waiting first, then something done, then more queries
// first; ties in ascending country code.
DbResult<std::vector<CountryStatus>> country_status(Db& db, std::int64_t since);

}  // namespace quorvix::db
