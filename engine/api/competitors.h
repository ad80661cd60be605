#pragma once

// A product's own app beside its competitors in one country: one row per app with its
// stored pages, rating pace, releases and chart places, and the keywords of the country's
// stored App Store answers where two apps can be compared. Both only read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store_kind.h"
#include "db/library/apps.h"
#include "db/library/pages.h"
#include "db/library/popularity.h"
#include "engine/api/args.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

// The places of an app today in the three top charts of one App Store genre.
struct RivalChart {
  std::string category;
  std::string name;
  std::optional<std::int64_t> free;
  std::optional<std::int64_t> grossing;
  std::optional<std::int64_t> paid;
  bool checked = false;  // one of the three was checked on or before today
  std::optional<std::int64_t> median;

  bool operator==(const RivalChart&) const = default;
};

struct RivalRow {
  db::App app;  // the App Store app, else the Google Play app
  std::optional<std::int64_t> rival_id;
  std::optional<db::StorePage> page;
  std::optional<db::StorePage> play;
  std::optional<std::int64_t> ratings_month;
  std::optional<std::int64_t> ratings_year;
  std::int64_t releases = 0;
  std::int64_t watched_days = 0;
  std::vector<RivalChart> charts;
  std::int64_t shared = 0;
  std::int64_t ahead = 0;

  bool operator==(const RivalRow&) const = default;
};

struct SharedKeyword {
  std::int64_t query_id = 0;
  std::string text;
  std::string country;
  std::int64_t mine = 0;    // 0 when not in the answer
  std::int64_t theirs = 0;  // 0 when not in the answer
  bool tracked = false;
  db::Popularity popularity;
  std::optional<std::int64_t> difficulty;

  bool operator==(const SharedKeyword&) const = default;
};

// Ratings per year from the smallest and largest day and count: none unless the days lie
// at least 7 apart (or when the figure does not fit 64 bits).
std::optional<std::int64_t> ratings_per_year(std::int64_t first_day, std::int64_t last_day,
                                             std::int64_t fewest, std::int64_t most);

// The own row first, then one per competitor in the product's order; an app-less side gives
// no row. NotFound for a missing product.
ApiResult<std::vector<RivalRow>> rival_rows(Engine& engine, std::int64_t product_id,
                                            std::string_view country, core::Platform platform);

// Empty unless both keys are App Store ids. Without a country, the product's countries.
ApiResult<std::vector<SharedKeyword>> shared_keywords(Engine& engine, std::int64_t product_id,
                                                      const db::App& mine, const db::App& theirs,
                                                      std::optional<std::string_view> country,
                                                      core::Platform platform);

// The JSON forms, keys in byte order.
ApiResult<nlohmann::json> rival_rows_json(const std::vector<RivalRow>& rows);
nlohmann::json shared_keywords_json(const std::vector<SharedKeyword>& rows);

}  // namespace quorvix::engine::api
