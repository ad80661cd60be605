#pragma once

// The rating history written by page saves, one row per app, country and day: the plain
// day-by-day rows, and a summary of one app over several countries for a period.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

using StarCounts = std::array<std::int64_t, 5>;

struct RatingDay {
  std::string day;  // "%Y-%m-%d"
  std::optional<double> average;
  std::int64_t count = 0;

  bool operator==(const RatingDay&) const = default;
};

struct CountryRatings {
  std::string country;
  std::optional<double> average;       // of the newest row
  std::int64_t count = 0;              // of the newest row; 0 without rows
  std::optional<std::int64_t> gained;  // newest minus oldest count; none with fewer than 2 rows
  std::vector<std::optional<double>> trend;  // per day of the period; empty without rows

  bool operator==(const CountryRatings&) const = default;
};

struct RatingSummary {
  std::int64_t total = 0;
  std::vector<CountryRatings> countries;  // by count, largest first; ties in the asked order
  // Per day of the period: ratings gained over the day before, summed over the countries
  // that have rows on both days; none when no country has.
  std::vector<std::optional<std::int64_t>> new_per_day;
  std::string from;                 // the period's first day
  std::optional<StarCounts> stars;  // summed over the countries' newest per-star counts

  bool operator==(const RatingSummary&) const = default;
};

// A per-star text: a JSON array of exactly five integers; anything else is Json.
DbResult<StarCounts> read_star_counts(std::string_view text);

// The app's rows in the country from today minus `days` on, oldest first. Invalid for days
// outside 0..kMaxPeriodDays.
DbResult<std::vector<RatingDay>> rating_days(Db& db, std::int64_t app_id, std::string_view country,
                                             std::int64_t days, std::int64_t now);

// The summary over the `days` days that end today (0 gives empty per-day lists). Invalid for
// days outside 0..kMaxPeriodDays. Rows dated after today count only as the newest rows. A
// per-star text that does not read is logged and passed over for the next older one.
DbResult<RatingSummary> rating_summary(Db& db, std::int64_t app_id,
                                       std::span<const std::string> countries, std::int64_t days,
                                       std::int64_t now);

}  // namespace quorvix::db
