/*
 * Builds the JSON answers for reviews and ratings from database rows. Averages pass through
 * number_or_null, so a client sees a finite number or null. Lists keep the order of their rows,
 * and an empty one is still a list.
 */
#include "engine/api/review_answers.h"

#include <cmath>

#include "engine/api/answers.h"
#include "engine/api/helpers.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// NaN and infinity have no JSON form, so they are treated like a missing value: 4.5 stays 4.5, NaN
// becomes null.
json number_or_null(std::optional<double> value) {
  return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

}  // namespace

json versions_json(std::span<const db::VersionCount> versions) {
  // Starts as an array on purpose: a default json is null and would stay null when there are no
  // versions.
  json out = json::array();
  for (const db::VersionCount& v : versions) {
    out.push_back(
        {{"average", number_or_null(v.average)}, {"count", v.count}, {"version", v.version}});
  }
  return out;
}

json review_page_json(const db::ReviewPage& page) {
  json rows = json::array();
  for (const db::Review& review : page.rows) rows.push_back(sorted(nlohmann::ordered_json(review)));
  // The braces make an object only because each element is a pair that starts with a string; one
  // element of another shape would turn the whole answer into an array.
  return {{"average", number_or_null(page.average)},
          {"rows", std::move(rows)},
          {"since", or_null(page.since)},
          {"stars", stars_json(page.stars)},
          {"topics", sorted(nlohmann::ordered_json(page.topics))},
          {"total", page.total},
          {"versions", versions_json(page.versions)}};
}

json review_counts_json(const db::ReviewCounts& counts) {
  return sorted(nlohmann::ordered_json(counts));
}

json rating_days_json(std::span<const db::RatingDay> days) {
  json out = json::array();
  for (const db::RatingDay& day : days) {
    out.push_back(
        {{"average", number_or_null(day.average)}, {"count", day.count}, {"day", day.day}});
  }
  return out;
}

json ratings_summary_json(const db::RatingSummary& summary) {
  json countries = json::array();
  for (const db::CountryRatings& c : summary.countries) {
    json trend = json::array();
    // A gap keeps its place as null, so later values do not shift: 4.5, none, 4.6 becomes [4.5,
    // null, 4.6].
    for (const std::optional<double>& average : c.trend) trend.push_back(number_or_null(average));
    countries.push_back({{"average", number_or_null(c.average)},
                         {"count", c.count},
                         {"country", c.country},
                         {"gained", or_null(c.gained)},
                         {"trend", std::move(trend)}});
  }
  json per_day = json::array();
  for (const std::optional<std::int64_t>& gained : summary.new_per_day) {
    per_day.push_back(or_null(gained));
  }
  return {{"countries", std::move(countries)},
          {"from", summary.from},
          {"newPerDay", std::move(per_day)},
          {"stars", summary.stars ? stars_json(*summary.stars) : json(nullptr)},
          {"total", summary.total}};
}

}  // namespace quorvix::engine::api
