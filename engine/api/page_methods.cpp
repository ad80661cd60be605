/*
 * Answers requests for an app's store page, its recorded changes and the happenings around it. The
 * last two only read the database, while a page request may first go to the store, save what it
 * finds and then answer from the database. The answer is built from the stored row on each path,
 * so a fresh page and an older one have the same form.
 */
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "core/try.h"
#include "db/library/apps.h"
#include "db/library/pages.h"
#include "db/views/happenings.h"
#include "engine/alerts/alert_hooks.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/page_answers.h"
#include "engine/api/store_args.h"
#include "engine/runner/page_job.h"
#include "stores/store_source.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Reads the app's page from its store and stores it as a page job would, alerts included,
// so a competitor's change seen here alerts like one seen by a job.
JobResult fetch_page(Engine& engine, const db::App& app, const std::string& country,
                     std::stop_token stop) {
  // Must come before the adapters are made, which dereferences the fetcher.
  if (!engine.fetcher) return std::unexpected(stores::StoreError::offline());
  const stores::StoreAdapters adapters = stores::make_store_adapters(*engine.fetcher);
  const RunnerHooks hooks = alert_runner_hooks();
  // A Play page takes one call through the queued adapter; an App Store page takes a lookup and
  // then a page read through the burst one.
  if (app.store == core::StoreKind::Play) {
    QUORVIX_TRY_LET(page, adapters.queued->play_page(app.key, country, stop));
    return store_play_page(engine, hooks, country, page);
  }
  const std::string keys[] = {app.key};
  QUORVIX_TRY_LET(looked_up, adapters.burst->lookup(keys, country, stop));
  // Saved before the page is read, so the looked-up data is kept even if the page read then fails.
  if (auto saved = save_looked_up(engine, country, looked_up); !saved) return saved;
  QUORVIX_TRY_LET(page, adapters.burst->app_page(app.key, country, stop));
  return store_app_page(engine, hooks, country, page);
}

}  // namespace

ApiResult<json> page(Request& r) {
  QUORVIX_TRY_LET(app_id, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  // Refuses an unknown country before anything is read or fetched for it.
  if (auto known = check_table_country(country); !known) {
    return std::unexpected(std::move(known.error()));
  }

  db::Db& db = *r.engine.db;
  QUORVIX_TRY_LET(app, from_db(db::app_by_id(db, app_id)));

  // The store is asked only when page_at finds nothing, so a repeated request for a page it does
  // find makes no store call.
  if (!db::page_at(db, app_id, country)) {
    auto fetched = fetch_page(r.engine, app, country, r.stop);
    if (!fetched) {
      const auto* store = std::get_if<stores::StoreError>(&fetched.error());
      // The store's own word that the app isn't there is an answer, not a failure: it gives null
      // at once, without falling back to a stored page.
      if (store != nullptr && store->kind == stores::StoreErrorKind::NotFound) return json(nullptr);
      // After any other failure, such as being offline, a stored page is still shown and the
      // failure only logged; with none stored, the caller gets the error.
      QUORVIX_TRY_LET(stored, from_db(db::stored_page(db, app_id, country)));
      const EngineError failure{std::move(fetched.error())};
      if (!stored) return std::unexpected(engine_error_to_api(failure));
      spdlog::info("page: {}", debug_text(failure));
      return store_page_json(stored);
    }
  }
  // Read again because fetch_page reports only success or failure, not the page.
  QUORVIX_TRY_LET(stored, from_db(db::stored_page(db, app_id, country)));
  return store_page_json(stored);
}

// Lists up to 200 changes unless the request gives its own limit.
ApiResult<json> page_changes(Request& r) {
  QUORVIX_TRY_LET(app_id, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(limit, arg_or(r.args, "limit", 200));
  QUORVIX_TRY_LET(changes, from_db(db::page_changes(*r.engine.db, app_id, limit)));
  return page_changes_json(changes);
}

// The clock is passed in with the number of days, 7 by default, so the period is counted back from
// the engine's time.
ApiResult<json> happenings(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(category, arg_text_or(r.args, "category", ""));
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 7));

  QUORVIX_TRY_LET(lines, from_db(db::happenings(*r.engine.db, product, app, countries, category,
                                                days, r.engine.clock())));
  return happenings_json(lines);
}

}  // namespace quorvix::engine::api
