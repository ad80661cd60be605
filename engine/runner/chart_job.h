#pragma once

// The top-chart job: one chart read, its apps' ratings counts from one lookup, and the
// chart stored in one transaction (latest list with its median, the day's check, the day's
// list kept 60 days, the watched apps' places), then the chart rules over those places.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "db/db.h"
#include "db/error.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"
#include "stores/app_store_charts.h"

namespace quorvix::engine {

// chart_days keeps today and this many days before it.
inline constexpr std::int64_t kChartDaysKept = 60;

JobResult run_chart_job(Runner& runner, const db::Job& job, std::stop_token stop);

// "paid" and "grossing" name their charts; any other text is the free chart.
stores::Chart chart_of_kind(std::string_view kind);

// One charted app with its ratings count when the lookup gave one.
struct ChartEntryInfo {
  core::AppInfo info;
  std::optional<std::int64_t> ratings;
};

// Writes the chart in one transaction at `now` and answers the watched apps' places in rank
// order; on any error nothing of the chart is stored.
db::DbResult<std::vector<ChartPlace>> save_chart(db::Db& db, std::string_view country,
                                                 std::string_view kind, std::string_view category,
                                                 std::span<const ChartEntryInfo> entries,
                                                 std::int64_t now);

// The release date as chart_days keeps it: an RFC 3339 time cut to its date, a short text
// whole.
std::string_view release_day(std::string_view released);

}  // namespace quorvix::engine
