#pragma once

// The keyword table: every keyword a product tracks on one device, with where its App Store
// app stands now, the change since the check before, a 30-day line, the top apps of the last
// answer, popularity, difficulty, tags, translation, suggestion reach and the last failure.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/library/popularity.h"
#include "db/library/tags.h"
#include "db/library/watched.h"
#include "db/observations/ranks.h"
#include "db/observations/top_list.h"
#include "db/sqlite.h"

namespace quorvix::db {

// The difficulty of a last check, present only when all three parts are stored.
struct Difficulty {
  std::int64_t value = 0;
  double from_ratings = 0;
  double from_names = 0;

  bool operator==(const Difficulty&) const = default;
};

// Keys "value", "fromRatings", "fromNames".
void to_json(nlohmann::json& j, const Difficulty& difficulty);

// How early the App Store suggests the keyword, from its two newest reach records.
struct Suggested {
  std::optional<std::int64_t> letters;  // none when not suggested even typed whole
  std::optional<std::int64_t> place;
  std::optional<std::int64_t> before;  // the letters of the record before the newest
  std::int64_t day = 0;

  bool operator==(const Suggested&) const = default;
};

// Keys "letters", "place", "before", "day".
void to_json(nlohmann::json& j, const Suggested& suggested);

// One tracked keyword as the keyword table shows it.
struct KeywordRow {
  std::int64_t id = 0;  // the tracked row
  std::int64_t query_id = 0;
  std::int64_t keyword_id = 0;
  std::string text;
  std::string country;
  core::Platform platform = core::Platform::Iphone;
  std::string note;
  std::optional<std::string> translation;  // English
  std::vector<std::int64_t> tags;          // in the order of the tag names
  std::string added_by;
  Popularity popularity;
  std::optional<Difficulty> difficulty;
  RankState rank;
  std::optional<std::int32_t> change;  // places gained since the check before
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> source;
  DaySlots trend;                      // 30 days up to today, or empty
  std::vector<std::int64_t> top;       // the first five app ids of the last answer
  bool checking = false;               // a job for the query is queued or running
  std::optional<std::string> failure;  // the last failure, unless a check succeeded since
  std::optional<Suggested> suggested;

  bool operator==(const KeywordRow&) const = default;
};

struct KeywordTable {
  std::vector<KeywordRow> rows;      // by tracked id
  std::map<std::int64_t, App> apps;  // the apps of the rows' top lists that have a row
  std::vector<Tag> tags;             // the product's tags

  bool operator==(const KeywordTable&) const = default;
};

// Keys "id", "queryId", "keywordId", "text", "country", "platform", "note", "translation",
// "tags", "addedBy", "popularity", "difficulty", "rank", "change", "total", "checkedAt",
// "source", "trend", "top", "checking", "failure", "suggested".
void to_json(nlohmann::json& j, const KeywordRow& row);
// Keys "rows", "apps" (named by the app ids in decimal) and "tags".
void to_json(nlohmann::json& j, const KeywordTable& table);

// The product's tracked keywords on the device, in one country or (none) in all, on one
// reader connection. NotFound for a missing product. What each query shows of its checks,
// ranks and last answer, and the apps of the top lists, are kept in this process and read
// again only for the queries and apps that writes changed since.
DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product_id,
                                     std::optional<std::string_view> country,
                                     core::Platform platform, std::int64_t now);
// The same table, shared read-only: while no write changes what it shows, every read hands
// out the one kept table rather than a copy of its rows.
DbResult<std::shared_ptr<const KeywordTable>> shared_keyword_table(
    Db& db, std::int64_t product_id, std::optional<std::string_view> country,
    core::Platform platform, std::int64_t now);
// The table's JSON text (as keyword_table_text writes it), kept beside the kept table: a
// table that changed in a few rows is written again in those rows only.
DbResult<std::shared_ptr<const std::string>> keyword_table_answer(
    Db& db, std::int64_t product_id, std::optional<std::string_view> country,
    core::Platform platform, std::int64_t now);
// The same, read wholly from the file without the parts kept between reads.
DbResult<KeywordTable> keyword_table_uncached(Db& db, std::int64_t product_id,
                                              std::optional<std::string_view> country,
                                              core::Platform platform, std::int64_t now);

}  // namespace quorvix::db
