#pragma once

// The JSON form of the review and rating answers: one page of reviews with the figures of
// the whole filtered set, review counts per app and topic, daily ratings and the ratings
// summary of several countries.

#include <span>

#include <nlohmann/json.hpp>

#include "db/observations/ratings.h"
#include "db/views/review_list.h"

namespace quorvix::engine::api {

// "average", "rows", "since", "stars" (5 stars first), "topics", "total", "versions".
nlohmann::json review_page_json(const db::ReviewPage& page);
// "apps", "hasTopics", "lang", "topics".
nlohmann::json review_counts_json(const db::ReviewCounts& counts);
// One {"average", "count", "day"} a day, oldest first.
nlohmann::json rating_days_json(std::span<const db::RatingDay> days);
// "countries", "from", "newPerDay", "stars" (null when none is stored), "total".
nlohmann::json ratings_summary_json(const db::RatingSummary& summary);

// One {"average", "count", "version"} per version, in the order given.
nlohmann::json versions_json(std::span<const db::VersionCount> versions);

}  // namespace quorvix::engine::api
