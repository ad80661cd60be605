#include "db/observations/ratings.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/review_answers.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> app_ratings(Request& r) {
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto countries = arg_text_list(r.args, "countries");
  if (!countries) return std::unexpected(std::move(countries.error()));
  auto days = arg_or(r.args, "days", 30);
  if (!days) return std::unexpected(std::move(days.error()));
  // The period is bounded below (0 to 3650 days): it sizes the per-day lists.
  auto summary =
      from_db(db::rating_summary(*r.engine.db, *app, *countries, *days, r.engine.clock()));
  if (!summary) return std::unexpected(std::move(summary.error()));
  return ratings_summary_json(*summary);
}

ApiResult<json> app_rating_days(Request& r) {
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto days = arg_or(r.args, "days", 90);
  if (!days) return std::unexpected(std::move(days.error()));
  auto rows = from_db(db::rating_days(*r.engine.db, *app, *country, *days, r.engine.clock()));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rating_days_json(*rows);
}

}  // namespace quorvix::engine::api
