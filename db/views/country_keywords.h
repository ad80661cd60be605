#pragma once

// A product's keywords in one country with what their last checks found, and the apps the
// product meets most often at the top of those searches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/library/library.h"
#include "db/library/popularity.h"

namespace quorvix::db {

inline constexpr std::size_t kMedianEntries = 10;
inline constexpr std::size_t kCountryTopApps = 5;
inline constexpr std::size_t kMetApps = 6;

struct CountryKeyword {
  std::int64_t tracked_id = 0;
  std::int64_t query_id = 0;
  std::string text;
  Popularity popularity;
  std::optional<std::int64_t> difficulty;
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> median;  // ratings count of the first ten results
  std::vector<App> top;                // the first five results
  bool checking = false;               // a job for the query is queued or running

  bool operator==(const CountryKeyword&) const = default;
};

struct MetApp {
  App app;
  std::optional<std::int64_t> ratings;
  std::int64_t keywords = 0;  // rows in whose first ten results the app stands

  bool operator==(const MetApp&) const = default;
};

// Answered as "product", "rows", "meet"; the product's JSON is written with the other
// library records.
struct CountryKeywords {
  Product product;
  std::vector<CountryKeyword> rows;  // by tracked id, every device
  std::vector<MetApp> meet;          // at most six

  bool operator==(const CountryKeywords&) const = default;
};

// Keys "trackedId", "queryId", "text", "popularity", "difficulty", "total", "median", "top",
// "checking" in this order.
void to_json(nlohmann::ordered_json& j, const CountryKeyword& row);
// Keys "app", "ratings", "keywords" in this order.
void to_json(nlohmann::ordered_json& j, const MetApp& met);

// NotFound for a missing product; Json for a stored top list that does not read.
DbResult<CountryKeywords> country_keywords(Db& db, std::int64_t product_id,
                                           std::string_view country);

}  // namespace quorvix::db
