#pragma once

// The detail of one query: the last answer's whole top list with what each app adds to the
// difficulty, the popularity, and with a product its tracked row and how its App Store app
// stands for the keyword in every country it tracks it in on that device.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/library/popularity.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

struct TopApp {
  App app;
  std::int64_t rank = 0;  // 1 for the first entry
  std::optional<double> rating;
  std::optional<std::int64_t> ratings;
  bool in_name = false;     // the keyword's words stand in the app's name
  double from_ratings = 0;  // 8 × min(log10(ratings + 1) / 5, 1), 0 without a count
  double from_name = 0;     // 2 when in_name

  bool operator==(const TopApp&) const = default;
};

struct CountryStanding {
  std::string country;
  RankState rank;  // never failed here
  Popularity popularity;
  std::optional<std::int64_t> difficulty;

  bool operator==(const CountryStanding&) const = default;
};

struct KeywordDetail {
  std::int64_t query_id = 0;
  std::int64_t keyword_id = 0;  // what notes on the keyword name
  std::string text;
  std::string country;
  core::Platform platform = core::Platform::Iphone;
  std::optional<std::int64_t> checked_at;
  std::optional<std::string> source;
  std::optional<std::int64_t> total;
  std::optional<Difficulty> difficulty;
  Popularity popularity;
  std::vector<TopApp> top;
  std::vector<CountryStanding> countries;  // empty without a product
  std::string note;                        // of the product's tracked row, else ''
  std::optional<std::int64_t> tracked_id;

  bool operator==(const KeywordDetail&) const = default;
};

// Keys "app", "rank", "rating", "ratings", "inName", "fromRatings", "fromName".
void to_json(nlohmann::json& j, const TopApp& app);
// Keys "country", "rank", "popularity", "difficulty".
void to_json(nlohmann::json& j, const CountryStanding& standing);
// Keys "queryId", "keywordId", "text", "country", "platform", "checkedAt", "source", "total",
// "difficulty", "popularity", "top", "countries", "note", "trackedId".
void to_json(nlohmann::json& j, const KeywordDetail& detail);

// What one app adds to the difficulty through its ratings count.
double from_ratings_part(std::optional<std::int64_t> ratings);

// NotFound for a missing query, a missing product, or a top-list app without a row.
DbResult<KeywordDetail> keyword_detail(Db& db, std::int64_t query_id,
                                       std::optional<std::int64_t> product_id);

}  // namespace quorvix::db
