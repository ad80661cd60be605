#pragma once

// The lookup job: one App Store lookup for a batch of apps in a country, each app saved with
// its rating of the day, and the page rules given the average stored before.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "db/db.h"
#include "db/error.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

// Ratings rows older than this many days say nothing about a drop.
inline constexpr std::int64_t kEarlierAverageDays = 60;

JobResult run_lookup_job(Runner& runner, const db::Job& job, std::stop_token stop);

// The average of the app's newest ratings row in the country from 60 days before today up
// to today; none without such a row or when that row has no average.
db::DbResult<std::optional<double>> earlier_average(db::Db& db, std::int64_t app_id,
                                                    std::string_view country, std::int64_t now);

}  // namespace quorvix::engine
