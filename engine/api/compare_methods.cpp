#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/popularity.h"
#include "db/observations/play_answers.h"
#include "db/views/keyword_table.h"
#include "engine/api/answers.h"
#include "engine/api/competitors.h"
#include "engine/api/country_compare.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/runner/status.h"
#include "engine/server/server_task.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

constexpr std::int64_t kPopularLimit = 500;

json play_rank_rows_json(const std::vector<db::PlayAnswers>& rows) {
  json out = json::array();
  for (const db::PlayAnswers& a : rows) {
    out.push_back(json{{"queryId", a.query_id},
                       {"rank", or_null(a.rank)},
                       {"total", a.total},
                       {"at", or_null(a.at)},
                       {"before", or_null(a.before)},
                       {"failure", or_null(a.failure)}});
  }
  return out;
}

}  // namespace

ApiResult<json> compare(Request& r) {
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto countries = arg_text_list(r.args, "countries");
  if (!countries) return std::unexpected(std::move(countries.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto rows = compare_countries(r.engine, *text, *countries, *platform);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return compare_rows_json(*rows);
}

ApiResult<json> popular(Request& r) {
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  db::Db& db = *r.engine.db;
  auto week = from_db(db::popularity_week(db, *country));
  if (!week) return std::unexpected(std::move(week.error()));
  if (popularity_stale(*week, r.engine.clock())) {
    // The answer comes from what is stored, whatever the server did.
    if (auto refreshed = refresh_popularity_list(r.engine, *country); !refreshed) {
      spdlog::info("popular: {}", fmt_api_error(refreshed.error()));
    }
    week = from_db(db::popularity_week(db, *country));
    if (!week) return std::unexpected(std::move(week.error()));
  }
  auto like = arg_text_or(r.args, "like", "");
  if (!like) return std::unexpected(std::move(like.error()));
  auto limit = arg_or(r.args, "limit", kPopularLimit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  auto hits = from_db(db::search_popularity(db, *country, *like, *limit));
  if (!hits) return std::unexpected(std::move(hits.error()));
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  pairs.reserve(hits->size());
  for (db::PopularityHit& hit : *hits) pairs.emplace_back(std::move(hit.norm), hit.value);
  const auto& stored = *week;
  return json{{"country", *country},
              {"covered", stored ? json(stored->covered) : json(nullptr)},
              {"rows", pairs_json(pairs)},
              {"source", stored ? json(stored->source) : json(nullptr)},
              {"week", stored ? or_null(stored->week) : json(nullptr)}};
}

ApiResult<json> sides(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto rows = rival_rows(r.engine, *product, *country, *platform);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rival_rows_json(*rows);
}

ApiResult<json> shared(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto mine_id = arg_i64(r.args, "mine");
  if (!mine_id) return std::unexpected(std::move(mine_id.error()));
  auto mine = from_db(db::app_by_id(*r.engine.db, *mine_id));
  if (!mine) return std::unexpected(std::move(mine.error()));
  auto theirs_id = arg_i64(r.args, "theirs");
  if (!theirs_id) return std::unexpected(std::move(theirs_id.error()));
  auto theirs = from_db(db::app_by_id(*r.engine.db, *theirs_id));
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  auto country = arg_opt_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  std::optional<std::string_view> in;
  if (*country) in = **country;
  auto rows = shared_keywords(r.engine, *product, *mine, *theirs, in, *platform);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return shared_keywords_json(*rows);
}

ApiResult<json> spread(Request& r) {
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_opt_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  std::optional<std::string> code;
  if (*country) code = db::country_key(**country);
  auto rows = from_db(db::product_summaries(*r.engine.db, *product, code, *platform));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return product_summaries_json(*rows);
}

ApiResult<json> play_ranks(Request& r) {
  // A missing product is told before a missing country.
  auto product = arg_product(r.engine, r.args);
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto app = arg_opt_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));

  std::optional<std::int64_t> app_id = *app;
  if (!app_id && product->play) app_id = product->play->id;
  json rows = json::array();
  if (app_id) {
    auto table = from_db(db::keyword_table(*r.engine.db, product->id, db::country_key(*country),
                                           core::Platform::Iphone, r.engine.clock()));
    if (!table) return std::unexpected(std::move(table.error()));
    const std::vector<std::int64_t> queries = row_query_ids(table->rows);
    // An app id that names no app is NOT_FOUND, like a missing product.
    auto answers = from_db(db::play_answers(*r.engine.db, *app_id, queries));
    if (!answers) return std::unexpected(std::move(answers.error()));
    rows = play_rank_rows_json(*answers);
  }
  const bool on = current_settings(r.engine).play_ranks != "off";
  return json{{"on", on}, {"rows", std::move(rows)}};
}

}  // namespace quorvix::engine::api
