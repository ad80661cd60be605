#pragma once

// CSV texts of one stored top chart and of a product's comparison with its competitors,
// in the format of every export (byte order mark, header, CR LF, cells through csv_cell).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/observations/charts.h"

namespace quorvix::engine::api {

// One app of the comparison as its CSV line needs it.
struct CompetitorCsvRow {
  db::App app;
  std::optional<core::AppInfo> page;  // stored App Store page
  std::optional<core::AppInfo> play;  // stored Google Play page
  std::optional<std::int64_t> ratings_month;
};

// "Place", "App", "Developer", "App ID", "Ratings", one line per entry in order.
std::string chart_csv(std::span<const db::ChartApp> entries);

// "App", "Subtitle", "Average", "Ratings", "New ratings in 30 days", "Version", "Updated",
// "Categories"; the App Store page is used when there is one, else the Google Play page.
std::string rivals_csv(std::vector<CompetitorCsvRow> rows);

}  // namespace quorvix::engine::api
