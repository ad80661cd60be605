#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/try.h"
#include "db/day.h"
#include "db/observations/charts.h"
#include "db/views/movers.h"
#include "engine/api/chart_answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/store_args.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// "charts" reads and queues its lists in this order.
constexpr std::string_view kListKinds[] = {"free", "paid", "grossing"};

constexpr std::int64_t kMinMoverDays = 1;
constexpr std::int64_t kMaxMoverDays = 60;

bool fresh(const std::optional<db::ChartList>& list, std::int64_t today) {
  return list && db::day_of(list->at) >= today;
}

}  // namespace

ApiResult<json> app_charts_method(Request& r) {
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(category, arg_opt_text(r.args, "category"));
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 30));
  return app_charts(r.engine, app, countries, country, category, days);
}

ApiResult<json> charts(Request& r) {
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(category, arg_text(r.args, "category"));
  if (auto known = check_table_country(country); !known) return std::unexpected(known.error());
  if (auto digits = check_category(category); !digits) return std::unexpected(digits.error());

  db::Db& db = *r.engine.db;
  const std::int64_t today = db::day_of(r.engine.clock());
  for (std::string_view kind : kListKinds) {
    QUORVIX_TRY_LET(list, from_db(db::chart_list(db, country, kind, category)));
    if (fresh(list, today)) continue;
    const db::NewJob job = chart_job(kind, category, country, 0);
    if (auto queued = queue_jobs(r.engine, std::span(&job, 1), RunKind::NoRun); !queued) {
      return std::unexpected(std::move(queued.error()));
    }
  }

  json answer{{"country", country}, {"category", category}};
  bool waiting = false;
  for (std::string_view kind : kListKinds) {
    QUORVIX_TRY_LET(list, from_db(db::chart_list(db, country, kind, category)));
    waiting = waiting || !fresh(list, today);
    answer[std::string(kind)] = chart_list_json(list);
  }
  answer["waiting"] = waiting;
  return answer;
}

ApiResult<json> charts_movers(Request& r) {
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(category, arg_text(r.args, "category"));
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 7));
  const std::int64_t bounded = std::clamp(days, kMinMoverDays, kMaxMoverDays);

  json out = json::array();
  for (std::string_view kind : kChartLineKinds) {
    QUORVIX_TRY_LET(movers, from_db(db::chart_movers(*r.engine.db, country, kind, category, bounded,
                                                     r.engine.clock())));
    out.push_back(chart_movers_json(movers));
  }
  return out;
}

}  // namespace quorvix::engine::api
