/*
 * Answers the two rating requests, a summary over several countries and the daily rows of one, by
 * reading the arguments, querying up to the engine's current time and turning the rows into JSON.
 */
#include "core/try.h"
#include "db/observations/ratings.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/review_answers.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> app_ratings(Request& r) {
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 30));
  // The period is bounded below (0 to 3650 days): it sizes the per-day lists.
  QUORVIX_TRY_LET(
      summary, from_db(db::rating_summary(*r.engine.db, app, countries, days, r.engine.clock())));
  return ratings_summary_json(summary);
}

ApiResult<json> app_rating_days(Request& r) {
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  // Defaults to 90 days, against 30 in the summary, so the two cover different periods unless both
  // requests name one.
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 90));
  QUORVIX_TRY_LET(rows,
                  from_db(db::rating_days(*r.engine.db, app, country, days, r.engine.clock())));
  return rating_days_json(rows);
}

}  // namespace quorvix::engine::api
