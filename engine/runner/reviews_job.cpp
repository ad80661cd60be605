/*
 * Walks an app's review feed for one country and stores each page before asking for the next, so
 * an error on a later page leaves the earlier ones saved. Alerts depend on whether reviews were
 * stored before the job began, and so does stopping at known reviews. An app missing from the
 * library ends the job as done without a store request.
 */
#include "engine/runner/reviews_job.h"
#include "core/try.h"

#include <string>
#include <utility>
#include <vector>

#include "db/library/apps.h"
#include "db/observations/reviews.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"
#include "stores/app_store_search.h"

namespace quorvix::engine {

JobResult run_reviews_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string key = payload_text(job.payload, "key");
  const std::string country = payload_text(job.payload, "country");
  if (!stores::is_store_id(key)) return refuse_payload(job, "a key that is not an App Store id");
  if (!table_country(country)) return refuse_country(job, country);

  QUORVIX_TRY_LET(app, db::app_by_key(*engine.db, key));
  if (!app) return {};
  const std::int64_t app_id = (app)->id;
  // Counted before the first save; a later count would include this job's own rows and let page 2
  // raise alerts for old reviews.
  QUORVIX_TRY_LET(count, db::review_count(*engine.db, app_id, country));
  // Fixed for the whole job: the first job stores history and raises nothing.
  const bool had_before = count > 0;

  for (std::uint32_t page = 1; page <= kReviewFeedPages; ++page) {
    auto reviews = runner.store->feed_reviews(key, country, page, stop);
    if (!reviews) return std::unexpected(std::move(reviews.error()));
    if (page == 1 && reviews->empty()) {
      auto shown = runner.store->page_reviews(key, country, stop);
      // A failure of this fallback counts as no reviews, not as a job error.
      reviews = shown ? std::move(*shown) : std::vector<stores::StoreReview>{};
    }
    QUORVIX_TRY_LET(saved, db::save_reviews(*engine.db, app_id, country, *reviews, engine.clock()));
    if (had_before) {
      if (auto raised =
              run_alert_hook(runner.hooks.review_alerts, engine, app_id, saved.low_reviews);
          !raised) {
        return raised;
      }
    }
    if (saved.added > 0) engine.events.send({{"type", "reviews"}, {"appId", app_id}});
    // With earlier reviews stored, a page of 50 with 12 new ones stops the walk, since 12 < 50. A
    // first job goes on past duplicates until a short page or the page limit.
    if (reviews->size() < kFullReviewPage || (had_before && saved.added < reviews->size())) {
      break;
    }
  }
  return {};
}

}  // namespace quorvix::engine
