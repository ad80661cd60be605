/*
 * Fetches a product page, stores it and raises alerts from the changes the save recorded. The App
 * Store path may first add a lookup record, depending on the age of the stored row, while the
 * Google Play path also stores reviews and passes the low ones to their own hook. The saving
 * functions do no fetching, so they work on records already in hand. An error from a save or a
 * hook returns before the event is sent.
 */
#include "engine/runner/page_job.h"
#include "core/try.h"

#include <string>
#include <utility>

#include "db/library/apps.h"
#include "db/library/pages.h"
#include "db/observations/reviews.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"
#include "stores/app_store_search.h"
#include "stores/play_details.h"

namespace quorvix::engine {

// The bound itself counts as stale: a row written 86,399 seconds ago spares the lookup, one 86,400
// seconds old does not. A time ahead of now gives a negative age and so counts as fresh.
bool page_needs_lookup(std::optional<std::int64_t> written_at, std::int64_t now) {
  return !written_at || now - *written_at >= kPageLookupFresh;
}

JobResult run_page_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string key = payload_text(job.payload, "key");
  const std::string country = payload_text(job.payload, "country");
  if (!stores::is_store_id(key)) return refuse_payload(job, "a key that is not an App Store id");
  if (!table_country(country)) return refuse_country(job, country);

  QUORVIX_TRY_LET(page, runner.store->app_page(key, country, stop));

  // Read before store_app_page, since saving the page writes the same row and would make it look
  // fresh, so the lookup would be skipped.
  QUORVIX_TRY_LET(stored, db::app_by_key(*engine.db, key));
  // A failed read of the time counts as never written, so the lookup runs.
  const std::optional<std::int64_t> written_at =
      stored ? db::page_fetched_at(*engine.db, (stored)->id, country) : std::nullopt;
  if (page_needs_lookup(written_at, engine.clock())) {
    const std::string keys[] = {key};
    // The page is fetched but still unsaved here, so a failing lookup ends the job with the page
    // not stored, and a retry fetches it again.
    QUORVIX_TRY_LET(looked_up, runner.store->lookup(keys, country, stop));
    if (auto saved = save_looked_up(engine, country, looked_up); !saved) return saved;
  }

  if (auto stored_page = store_app_page(engine, runner.hooks, country, page); !stored_page) {
    return stored_page;
  }
  // store_app_page sends no event, so its caller does; store_play_page sends its own.
  engine.events.send({{"type", "apps"}, {"country", country}});
  return {};
}

JobResult run_play_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string key = payload_text(job.payload, "key");
  const std::string country = payload_text(job.payload, "country");
  if (!stores::play_package_ok(key)) return refuse_payload(job, "no Google Play package name");
  if (!table_country(country)) return refuse_country(job, country);

  QUORVIX_TRY_LET(page, runner.store->play_page(key, country, stop));
  return store_play_page(engine, runner.hooks, country, page);
}

JobResult save_looked_up(Engine& engine, std::string_view country,
                         std::span<const core::AppInfo> records) {
  for (const core::AppInfo& app : records) {
    QUORVIX_TRY(db::save_page(*engine.db, country, app, nullptr, engine.clock()));
  }
  return {};
}

JobResult store_app_page(Engine& engine, const RunnerHooks& hooks, std::string_view country,
                         const core::AppPage& page) {
  QUORVIX_TRY_LET(saved, db::save_page(*engine.db, country, page.info, &page, engine.clock()));
  // No averages: rating drops are told by lookups, so only the page-change rule can fire.
  return run_alert_hook(hooks.page_alerts, engine, saved.app_id, country, std::nullopt,
                        std::nullopt, saved.changes);
}

JobResult store_play_page(Engine& engine, const RunnerHooks& hooks, std::string_view country,
                          const stores::PlayPage& page) {
  // One time serves both saves, so the page and its reviews carry the same moment.
  const std::int64_t now = engine.clock();
  QUORVIX_TRY_LET(saved, db::save_page(*engine.db, country, page.info, &page, now));
  // The reviews need the app_id that the page save answers, so they cannot be stored first.
  QUORVIX_TRY_LET(reviews, db::save_reviews(*engine.db, saved.app_id, country, page.reviews, now));
  if (auto raised = run_alert_hook(hooks.page_alerts, engine, saved.app_id, country, std::nullopt,
                                   std::nullopt, saved.changes);
      !raised) {
    return raised;
  }
  // The first reviews stored for the app in the country are history, not news.
  if (!reviews.first) {
    if (auto raised =
            run_alert_hook(hooks.review_alerts, engine, saved.app_id, reviews.low_reviews);
        !raised) {
      return raised;
    }
  }
  engine.events.send({{"type", "apps"}, {"country", country}});
  return {};
}

}  // namespace quorvix::engine
