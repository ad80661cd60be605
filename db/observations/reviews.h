#pragma once

// Store reviews of the followed apps: each review stored once per app, tagged with the
// built-in topics of its guessed language and with the user's own topics. A stored review's
// title and body never change in place: the full-text index follows inserts and deletes
// only, so a review that had to change would be deleted and inserted again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_review.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// One customer review as the store gave it.
using StoreReview = core::StoreReview;

// A stored review as read back.
struct Review {
  std::int64_t id = 0;
  std::int64_t app_id = 0;
  std::string country;
  std::int64_t stars = 0;
  std::string title;
  std::string body;
  std::optional<std::string> version;
  std::int64_t at = 0;  // 0 when the store's date was not readable
  std::string lang;
  std::vector<std::string> topics;  // built-in topic ids and own topic keys
  bool is_new = false;              // fewer than 3 stars and written in the last three days

  bool operator==(const Review&) const = default;
};

// Keys "id", "appId", "country", "stars", "title", "body", "version", "at", "lang",
// "topics", "isNew".
void to_json(nlohmann::ordered_json& j, const Review& review);

struct SavedReviews {
  std::vector<Review> low_reviews;  // newly stored with fewer than 3 stars, in input order
  std::uint64_t added = 0;          // newly stored by this call
  bool first = false;               // no review of the app in the country was stored before
};

// The reading statement; callers append their WHERE clause and order. Map rows with
// read_review.
inline constexpr std::string_view kReviewSelect =
    "SELECT r.id,r.app_id,r.country,r.stars,r.title,r.body,r.version,r.at,r.lang,r.seen_at,"
    "(SELECT group_concat(topic) FROM review_topics t WHERE t.review_id=r.id) FROM reviews r";

// One row of kReviewSelect; `now` (Unix seconds) decides is_new.
DbResult<Review> read_review(const Statement& row, std::int64_t now);

// The stored review with this id, on the connection the caller holds; none when there is none.
DbResult<std::optional<Review>> review_by_id(Connection& conn, std::int64_t id, std::int64_t now);

// Stores the reviews of one fetch for the app in the country in one write, seen at `now`.
// A key the app already has, from any country, is skipped.
DbResult<SavedReviews> save_reviews(Db& db, std::int64_t app_id, std::string_view country,
                                    std::span<const StoreReview> reviews, std::int64_t now);

// The number of stored reviews of the app in the country.
DbResult<std::int64_t> review_count(Db& db, std::int64_t app_id, std::string_view country);

// The guessed language of a review fetched in the country: "en", "es", "de", "fr", "pt",
// "other" (a script such as kana, CJK or Hangul where English was expected) or the
// country's own language.
std::string review_language(std::string_view country, std::string_view title,
                            std::string_view body);

// The full-text query for reviews that hold every word of the text (core::norm_words), each
// at least as the start of a word: ‘photo edit’ gives ‘"photo"* "edit"*’. Empty when the
// text has no words. The words hold only letters, digits and "_", so quoting them is safe.
std::string review_match_query(std::string_view text);

// Unix seconds of an RFC 3339 date-time; none when the text is not one.
std::optional<std::int64_t> rfc3339_seconds(std::string_view text);

}  // namespace quorvix::db
