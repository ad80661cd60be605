#pragma once

// The review screens' questions: one page of an app's reviews under a filter with the
// figures of everything it selects, and topic counts compared across apps.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/observations/reviews.h"
#include "db/sqlite.h"

namespace quorvix::db {

// Every field may be left out; left out, it sets no condition.
struct ReviewFilter {
  std::optional<std::string> country{};
  std::vector<std::int64_t> stars{};  // a condition only with 1 to 4 entries
  std::optional<std::string> version{};
  std::optional<std::string> topic{};  // a built-in topic id or an own topic key
  std::optional<std::string> lang{};
  std::optional<std::string> text{};     // every word at the start of a word of title or body
  std::optional<std::string> sort{};     // "highest", "lowest", "oldest"; else newest first
  std::int64_t offset = 0;               // 0 or less: 0
  std::int64_t limit = 0;                // 0 or less: 50; at most 5,000
  std::optional<std::int64_t> newest{};  // only the app's newest this many, in any country
};

// A WHERE clause (without the word) over `reviews r` and the values of its "?" in order.
struct ReviewWhere {
  std::string sql;
  std::vector<std::variant<std::int64_t, std::string>> values;
  bool full_text = false;  // it holds a full-text condition
};

ReviewWhere review_where(const ReviewFilter& filter, std::int64_t app_id);

struct TopicCount {
  std::string id;  // built-in topic id or own topic key
  std::string name;
  std::int64_t count = 0;
  bool own = false;

  bool operator==(const TopicCount&) const = default;
};

struct VersionCount {
  std::string version;
  std::int64_t count = 0;
  double average = 0;

  bool operator==(const VersionCount&) const = default;
};

struct ReviewPage {
  std::vector<Review> rows;
  std::int64_t total = 0;  // the sum of the histogram
  std::optional<double> average;
  std::array<std::int64_t, 5> stars{};  // five stars first
  std::optional<std::string> since;     // "%Y-%m-%d" of the oldest selected review
  std::vector<VersionCount> versions;   // at most 12, the most recently reviewed first
  std::vector<TopicCount> topics;       // known topics only, most frequent first
};

struct AppTopicCounts {
  App app;
  std::int64_t read = 0;             // selected when stars and topic are ignored
  std::int64_t low = 0;              // selected when the topic is ignored
  std::vector<std::int64_t> counts;  // per entry of ReviewCounts::topics, of the "low" ones
};

struct ReviewCounts {
  std::vector<TopicCount> topics;  // every known topic, most counted first
  std::vector<AppTopicCounts> apps;
  std::string lang;
  bool has_topics = false;  // built-in topics exist for the language
};

// A topic id or own topic key with the label that names it.
struct KnownTopic {
  std::string key;
  std::string label;

  bool operator==(const KnownTopic&) const = default;
};

// The built-in English topics in document order, then the own topics by id.
DbResult<std::vector<KnownTopic>> topic_names(Connection& conn);

// One page of the app's reviews; `now` (Unix seconds) decides each review's is_new.
DbResult<ReviewPage> list_reviews(Db& db, std::int64_t app_id, const ReviewFilter& filter,
                                  std::int64_t now);

// Per app, in the order given, and per known topic summed over the apps.
DbResult<ReviewCounts> review_counts(Db& db, std::span<const std::int64_t> app_ids,
                                     const ReviewFilter& filter);

// Keys in the order the page reads them.
void to_json(nlohmann::ordered_json& j, const TopicCount& count);
void to_json(nlohmann::ordered_json& j, const VersionCount& count);
void to_json(nlohmann::ordered_json& j, const ReviewPage& page);
void to_json(nlohmann::ordered_json& j, const AppTopicCounts& counts);
void to_json(nlohmann::ordered_json& j, const ReviewCounts& counts);

}  // namespace quorvix::db
