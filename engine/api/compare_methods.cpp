#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/try.h"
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
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(rows, compare_countries(r.engine, text, countries, platform));
  return compare_rows_json(rows);
}

ApiResult<json> popular(Request& r) {
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  db::Db& db = *r.engine.db;
  auto week = from_db(db::popularity_week(db, country));
  if (!week) return std::unexpected(std::move(week.error()));
  if (popularity_stale(*week, r.engine.clock())) {
    // The answer comes from what is stored, whatever the server did.
    if (auto refreshed = refresh_popularity_list(r.engine, country); !refreshed) {
      spdlog::info("popular: {}", fmt_api_error(refreshed.error()));
    }
    week = from_db(db::popularity_week(db, country));
    if (!week) return std::unexpected(std::move(week.error()));
  }
  QUORVIX_TRY_LET(like, arg_text_or(r.args, "like", ""));
  QUORVIX_TRY_LET(limit, arg_or(r.args, "limit", kPopularLimit));
  QUORVIX_TRY_LET(hits, from_db(db::search_popularity(db, country, like, limit)));
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  pairs.reserve(hits.size());
  for (db::PopularityHit& hit : hits) pairs.emplace_back(std::move(hit.norm), hit.value);
  const auto& stored = *week;
  return json{{"country", country},
              {"covered", stored ? json(stored->covered) : json(nullptr)},
              {"rows", pairs_json(pairs)},
              {"source", stored ? json(stored->source) : json(nullptr)},
              {"week", stored ? or_null(stored->week) : json(nullptr)}};
}

ApiResult<json> sides(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(rows, rival_rows(r.engine, product, country, platform));
  return rival_rows_json(rows);
}

ApiResult<json> shared(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(mine_id, arg_i64(r.args, "mine"));
  QUORVIX_TRY_LET(mine, from_db(db::app_by_id(*r.engine.db, mine_id)));
  QUORVIX_TRY_LET(theirs_id, arg_i64(r.args, "theirs"));
  QUORVIX_TRY_LET(theirs, from_db(db::app_by_id(*r.engine.db, theirs_id)));
  QUORVIX_TRY_LET(country, arg_opt_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  std::optional<std::string_view> in;
  if (country) in = *country;
  QUORVIX_TRY_LET(rows, shared_keywords(r.engine, product, mine, theirs, in, platform));
  return shared_keywords_json(rows);
}

ApiResult<json> spread(Request& r) {
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_opt_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  std::optional<std::string> code;
  if (country) code = db::country_key(*country);
  QUORVIX_TRY_LET(rows, from_db(db::product_summaries(*r.engine.db, product, code, platform)));
  return product_summaries_json(rows);
}

ApiResult<json> play_ranks(Request& r) {
  // A missing product is told before a missing country.
  QUORVIX_TRY_LET(product, arg_product(r.engine, r.args));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(app, arg_opt_i64(r.args, "app"));

  std::optional<std::int64_t> app_id = app;
  if (!app_id && product.play) app_id = product.play->id;
  json rows = json::array();
  if (app_id) {
    QUORVIX_TRY_LET(
        table, from_db(db::shared_keyword_table(*r.engine.db, product.id, db::country_key(country),
                                                core::Platform::Iphone, r.engine.clock())));
    const std::vector<std::int64_t> queries = row_query_ids(table->rows);
    // An app id that names no app is NOT_FOUND, like a missing product.
    QUORVIX_TRY_LET(answers, from_db(db::play_answers(*r.engine.db, *app_id, queries)));
    rows = play_rank_rows_json(answers);
  }
  const bool on = current_settings(r.engine).play_ranks != "off";
  return json{{"on", on}, {"rows", std::move(rows)}};
}

}  // namespace quorvix::engine::api
