/*
 * Reads one app's rating rows back, either as plain days or as a summary over several countries.
 * Both queries start one day before the period; rating_days returns that row too, while
 * rating_summary uses it as the baseline for gains. rating_summary walks each country's rows
 * oldest first, adds gains and star counts to totals shared by the countries, and orders the
 * countries only at the end.
 */
#include "db/observations/ratings.h"
#include "core/try.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "db/json.h"
#include "db/observations/charts.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kRatingDays =
    "SELECT day,average,count FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 ORDER BY "
    "day";
constexpr std::string_view kSummaryRows =
    "SELECT day,average,count,stars FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 "
    "ORDER BY day";

// Keeps stars as raw JSON text, because rating_summary parses it only for the rows it tries,
// newest first.
struct RatingRow {
  std::int64_t day = 0;
  std::optional<double> average;
  std::int64_t count = 0;
  std::optional<std::string> stars;
};

// The rows come oldest first, which the caller relies on when it takes front() as the oldest and
// back() as the newest. There is no upper bound on the day, so later-dated rows are included.
DbResult<std::vector<RatingRow>> summary_rows(Connection& conn, std::int64_t app_id,
                                              std::string_view country, std::int64_t since) {
  QUORVIX_TRY_LET(st, conn.prepare(kSummaryRows));
  QUORVIX_TRY(st.bind_all(app_id, country, since));
  std::vector<RatingRow> rows;
  while (true) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) return rows;
    QUORVIX_TRY_LET(
        row,
        st.row<std::int64_t, std::optional<double>, std::int64_t, std::optional<std::string>>());
    auto& [day, average, count, stars] = row;
    rows.push_back({day, average, count, std::move(stars)});
  }
}

}  // namespace

DbResult<StarCounts> read_star_counts(std::string_view text) {
  QUORVIX_TRY_LET(value, read_json(text));
  auto wrong = [] {
    return std::unexpected(DbError::json("per-star counts are not an array of five integers"));
  };
  if (!value.is_array() || value.size() != 5) return wrong();
  StarCounts stars{};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& item = (value)[i];
    // Tested first because is_number_integer is also true for unsigned values. One above the int64
    // maximum is refused here, as the cast could not represent it.
    if (item.is_number_unsigned()) {
      const auto v = item.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return wrong();
      }
      stars[i] = static_cast<std::int64_t>(v);
    } else if (item.is_number_integer()) {
      // Negative integers from the parser arrive here. A float such as 4.0 matches neither branch
      // and is refused.
      stars[i] = item.get<std::int64_t>();
    } else {
      return wrong();
    }
  }
  return stars;
}

DbResult<std::vector<RatingDay>> rating_days(Db& db, std::int64_t app_id, std::string_view country,
                                             std::int64_t days, std::int64_t now) {
  QUORVIX_TRY(check_period_days(days));
  const std::int64_t today = day_of(now);
  return db.read([&](Connection& conn) -> DbResult<std::vector<RatingDay>> {
    QUORVIX_TRY_LET(st, conn.prepare(kRatingDays));
    QUORVIX_TRY(st.bind_all(app_id, country, today - days));
    std::vector<RatingDay> out;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(row, st.row<std::int64_t, std::optional<double>, std::int64_t>());
      auto [day, average, count] = row;
      out.push_back({day_text(day), average, count});
    }
  });
}

DbResult<RatingSummary> rating_summary(Db& db, std::int64_t app_id,
                                       std::span<const std::string> countries, std::int64_t days,
                                       std::int64_t now) {
  // Must precede the cast below, which would turn a negative number of days into a huge vector
  // size.
  QUORVIX_TRY(check_period_days(days));
  const std::int64_t today = day_of(now);
  // For today 100 and 7 days, first is 94, the indexes run from 0 to 6 and the query starts at 93.
  // For 0 days, first is 101, so no day is in the period and the empty vectors are never indexed.
  const std::int64_t first = today - days + 1;
  const auto n = static_cast<std::size_t>(days);
  // The index of a day within the period, or none outside it.
  auto in_period = [&](std::int64_t day) -> std::optional<std::size_t> {
    if (day < first || day > today) return std::nullopt;
    return static_cast<std::size_t>(day - first);
  };

  return db.read([&](Connection& conn) -> DbResult<RatingSummary> {
    RatingSummary out;
    out.from = day_text(first);
    std::vector<std::int64_t> gained_per_day(n, 0);
    // Tells a day compared without any gain, which gives 0, from a day no country could compare,
    // which gives none.
    std::vector<bool> marked(n, false);

    for (const std::string& country : countries) {
      // From the day before the period, which serves as the first day's day before.
      QUORVIX_TRY_LET(rows, summary_rows(conn, app_id, country, today - days));
      CountryRatings entry{country, std::nullopt, 0, std::nullopt, {}};
      // A country without rows still gets an entry, with count 0 and an empty trend.
      if (rows.empty()) {
        out.countries.push_back(std::move(entry));
        continue;
      }
      const RatingRow& newest = rows.back();
      out.total += newest.count;

      entry.trend.assign(n, std::nullopt);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const RatingRow& row = (rows)[i];
        const auto at = in_period(row.day);
        if (!at) continue;
        entry.trend[*at] = row.average;
        // A gain needs a row from exactly the day before: with rows on days 10 and 12, day 12 gets
        // its average in the trend but no gain.
        if (i == 0 || (rows)[i - 1].day != row.day - 1) continue;
        marked[*at] = true;
        const std::int64_t diff = row.count - (rows)[i - 1].count;
        // A falling count adds nothing, though the day stays marked. Counts of 100, 90 and 120 on
        // consecutive days give daily gains of 0 and 30, while entry.gained is the plain
        // difference, 20.
        if (diff > 0) gained_per_day[*at] += diff;
      }

      // The newest per-star counts that read; one unreadable text must not cost the
      // whole summary, so it is passed over and the next older one is taken.
      for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (!row->stars) continue;
        auto stars = read_star_counts(*row->stars);
        if (!stars) {
          spdlog::warn("ratings: per-star counts of app {} in {} on {} passed over: {}", app_id,
                       country, day_text(row->day), stars.error().text);
          continue;
        }
        // Created with the first text that parses, so stars stays absent when no country has a
        // readable one.
        if (!out.stars) out.stars = StarCounts{};
        for (std::size_t i = 0; i < 5; ++i) (*out.stars)[i] += (*stars)[i];
        break;
      }

      entry.average = newest.average;
      entry.count = newest.count;
      // The oldest row may be the one from the day before the period, so the gain can cover the
      // first day as well.
      if (rows.size() >= 2) entry.gained = newest.count - rows.front().count;
      out.countries.push_back(std::move(entry));
    }

    out.new_per_day.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.new_per_day.push_back(marked[i] ? std::optional(gained_per_day[i]) : std::nullopt);
    }
    std::ranges::stable_sort(out.countries, std::ranges::greater{}, &CountryRatings::count);
    return out;
  });
}

}  // namespace quorvix::db
