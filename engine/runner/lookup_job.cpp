/*
 * Fetches the store records for a batch of ids in one request, then treats them one at a time:
 * read the earlier average, save the record, run the page alerts on both. An error midway leaves
 * the apps before it saved and returns without sending the event. The keys are checked before the
 * request, so one bad key refuses the whole batch.
 */
#include "engine/runner/lookup_job.h"
#include "core/try.h"

#include <string>
#include <utility>
#include <vector>

#include "db/day.h"
#include "db/library/apps.h"
#include "db/library/pages.h"
#include "db/observations/ratings.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"
#include "stores/app_store_search.h"

namespace quorvix::engine {

db::DbResult<std::optional<double>> earlier_average(db::Db& db, std::int64_t app_id,
                                                    std::string_view country, std::int64_t now) {
  QUORVIX_TRY_LET(rows, db::rating_days(db, app_id, country, kEarlierAverageDays, now));
  // Rows are oldest first; one dated after today (a clock set back) is no earlier reading.
  const std::string today = db::day_text(db::day_of(now));
  // Walks back from the newest row and stops at the first not dated after today. With rows for
  // yesterday and tomorrow, tomorrow's is skipped and yesterday's average is answered, even when
  // it is empty; older rows are not tried instead.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->day <= today) return row->average;
  }
  return std::optional<double>{};
}

JobResult run_lookup_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string country = payload_text(job.payload, "country");
  auto field = job.payload.is_object() ? job.payload.find("keys") : job.payload.end();
  std::vector<std::string> keys;
  if (field != job.payload.end()) keys = text_list(*field).value_or(std::vector<std::string>{});
  if (!table_country(country)) return refuse_country(job, country);
  for (const std::string& key : keys) {
    if (!stores::is_store_id(key)) return refuse_payload(job, "a key that is not an App Store id");
  }

  QUORVIX_TRY_LET(apps, runner.store->lookup(keys, country, stop));
  for (const core::AppInfo& app : apps) {
    const std::int64_t now = engine.clock();
    QUORVIX_TRY_LET(stored, db::app_by_key(*engine.db, app.key));
    std::optional<double> before;
    if (stored) {
      // Must come before save_page: a row of today counts as earlier, so a read after the save
      // could answer the rating just written.
      QUORVIX_TRY_LET(average, earlier_average(*engine.db, (stored)->id, country, now));
      before = average;
    }
    QUORVIX_TRY_LET(saved, db::save_page(*engine.db, country, app, nullptr, now));
    if (auto raised = run_alert_hook(runner.hooks.page_alerts, engine, saved.app_id, country,
                                     before, app.rating, saved.changes);
        !raised) {
      return raised;
    }
  }
  engine.events.send({{"type", "apps"}, {"country", country}});
  return {};
}

}  // namespace quorvix::engine
