/*
 * Answers research and suggestion requests: each handler reads its arguments, calls the engine and
 * turns the result into JSON, and the first step that fails ends the handler with its error.
 * research, starters and hints hand store adapters to the engine, so they go through adapters_of,
 * which fails without a fetcher. The suggest_* handlers and discover ask for no adapters. starters
 * alone uses both kinds: the queued adapters for the app's page, then the burst ones for the
 * words.
 */
#include <spdlog/spdlog.h>

#include <string>
#include <utility>
#include <variant>

#include "core/try.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "engine/alerts/alert_hooks.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/research/discover.h"
#include "engine/research/research.h"
#include "engine/research/suggestion_views.h"
#include "engine/runner/page_job.h"
#include "stores/store_source.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// The engine's two store adapters; none without a fetcher, which is offline.
ApiResult<stores::StoreAdapters> adapters_of(Engine& engine) {
  if (!engine.fetcher) return std::unexpected(store_error_to_api(stores::StoreError::offline()));
  return stores::make_store_adapters(*engine.fetcher);
}

// Only two kinds of error are expected here. std::get throws std::bad_variant_access for another
// one, so a new alternative in EngineError needs its own branch.
std::string error_sentence(const engine::EngineError& error) {
  if (const auto* store = std::get_if<stores::StoreError>(&error)) {
    return stores::store_error_text(*store);
  }
  return std::get<db::DbError>(error).text;
}

// Reads the app's App Store page in the country as a page job would, through the adapter
// whose requests wait their turn.
void read_page_now(Engine& engine, const stores::StoreAdapters& adapters, const db::App& app,
                   const std::string& country, std::stop_token stop) {
  Runner runner(engine, adapters.queued, alert_runner_hooks());
  // This job is never put in the queue: only its kind, source and payload are copied over, and the
  // other fields of db::Job keep their defaults.
  db::NewJob made = page_job(app.key, country, 0);
  db::Job job;
  job.kind = made.kind;
  job.source = made.source;
  job.payload = std::move(made.payload);
  // A failed read is logged and not returned, so that starters can go on with the product's own
  // name.
  if (auto read = run_page_job(runner, job, std::move(stop)); !read) {
    spdlog::info("starters: {}", error_sentence(read.error()));
  }
}

}  // namespace

// The arguments are checked before the adapters, so a malformed request gets its argument error
// even without a fetcher. A missing "again" counts as false.
ApiResult<json> research(Request& r) {
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(again, arg_opt_bool(r.args, "again"));
  QUORVIX_TRY_LET(adapters, adapters_of(r.engine));
  QUORVIX_TRY_LET(
      found, engine::research(r.engine, ResearchParts{adapters.burst, alert_runner_hooks()}, text,
                              country, platform, again.value_or(false), r.stop));
  return research_json(found);
}

ApiResult<json> starters(Request& r) {
  QUORVIX_TRY_LET(product, arg_product(r.engine, r.args));
  // The product's first country wins: "de" and "us" give "de". Without countries, the one from the
  // settings is used.
  const std::string country =
      product.countries.empty() ? r.engine.settings.copy().country : product.countries.front();
  QUORVIX_TRY_LET(adapters, adapters_of(r.engine));

  std::string name = product.name;
  std::string subtitle = product.tagline;
  if (product.ios) {
    // A page already stored for this country spares the request.
    if (!db::page_at(*r.engine.db, product.ios->id, country)) {
      read_page_now(r.engine, adapters, *product.ios, country, r.stop);
    }
    // read_page_now returns nothing, so its outcome is looked up here. With no page stored, the
    // product's name and tagline stay in use.
    QUORVIX_TRY_LET(page, from_db(db::stored_page(*r.engine.db, product.ios->id, country)));
    if (page) {
      // Name and subtitle are replaced together: a page without a subtitle gives an empty one, not
      // the product's tagline.
      name = (page)->info.name;
      subtitle = (page)->info.subtitle.value_or("");
    }
  }
  return start_words_json(
      starter_words(r.engine, *adapters.burst, name, subtitle, country, r.stop));
}

ApiResult<json> hints(Request& r) {
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(adapters, adapters_of(r.engine));
  QUORVIX_TRY_LET(list, start_suggestions(r.engine, *adapters.burst, text, country, r.stop));
  return strings_json(std::move(list));
}

ApiResult<json> suggest_tail(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(text, arg_opt_text(r.args, "text"));
  // The view points into text, which lives only until this handler returns.
  QUORVIX_TRY_LET(
      rows, engine::suggest_tail(r.engine, product, country,
                                 text ? std::optional<std::string_view>(*text) : std::nullopt));
  return json(rows);
}

ApiResult<json> suggest_lists(Request& r) {
  QUORVIX_TRY_LET(starts, arg_text_list(r.args, "starts"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(rows, engine::suggest_lists(r.engine, start_country_pairs(starts, countries)));
  return json(rows);
}

ApiResult<json> suggest_brands(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(rows, engine::suggest_brands(r.engine, product, country));
  return json(rows);
}

ApiResult<json> suggest_trends(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(trends, suggest_history(r.engine, product, country));
  return json(trends);
}

ApiResult<json> discover(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  // The engine:: prefix names the engine's function, not this handler of the same name.
  QUORVIX_TRY_LET(found, engine::discover(r.engine, product, country, platform));
  return json(found);
}

}  // namespace quorvix::engine::api
