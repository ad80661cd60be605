#include "engine/api/chart_answers.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "db/day.h"
#include "db/library/pages.h"
#include "db/observations/ranks.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/store_args.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

const core::Category* chosen_category(const core::AppInfo& info,
                                      const std::optional<std::string>& wanted) {
  if (wanted) {
    auto match = std::ranges::find(info.categories, *wanted, &core::Category::id);
    if (match != info.categories.end()) return &*match;
  }
  auto genre = std::ranges::find_if(info.categories,
                                    [](const core::Category& c) { return charted_category(c.id); });
  return genre == info.categories.end() ? nullptr : &*genre;
}

struct CountryRow {
  json value;
  bool placed = false;  // a place today in at least one chart
  bool requested = false;
};

json mover_list_json(std::span<const db::Mover> movers) {
  json out = json::array();
  for (const db::Mover& m : movers) {
    out.push_back(json{{"app", m.app},
                       {"now", or_null(m.now)},
                       {"before", or_null(m.before)},
                       {"released", or_null(m.released)}});
  }
  return out;
}

}  // namespace

bool paid_price(const std::optional<std::string>& price) {
  return price && std::ranges::any_of(*price, [](char c) { return c >= '1' && c <= '9'; });
}

json chart_apps_json(std::span<const db::ChartApp> apps) {
  json out = json::array();
  for (const db::ChartApp& a : apps) {
    out.push_back(json{{"rank", a.rank}, {"app", a.app}, {"ratings", or_null(a.ratings)}});
  }
  return out;
}

json chart_list_json(const std::optional<db::ChartList>& list) {
  if (!list) return nullptr;
  return json{{"country", list->country},
              {"kind", list->kind},
              {"category", list->category},
              {"at", list->at},
              {"apps", chart_apps_json(list->apps)},
              {"median", or_null(list->median)}};
}

json chart_movers_json(const db::ChartMovers& m) {
  return json{{"kind", m.kind},
              {"from", or_null(m.from)},
              {"to", or_null(m.to)},
              {"daysRead", m.days_read},
              {"up", mover_list_json(m.up)},
              {"down", mover_list_json(m.down)},
              {"new", mover_list_json(m.new_apps)},
              {"gone", mover_list_json(m.gone)}};
}

ApiResult<json> app_charts(Engine& engine, std::int64_t app_id,
                           std::span<const std::string> countries, const std::string& country,
                           const std::optional<std::string>& category, std::int64_t days) {
  if (auto bounded = check_days(days); !bounded) return std::unexpected(bounded.error());
  db::Db& db = *engine.db;
  QUORVIX_TRY_LET(infos, from_db(db::page_info(db, app_id, country)));
  if (infos.empty()) return json(nullptr);
  const core::AppInfo& info = infos.begin()->second;
  const core::Category* chosen = chosen_category(info, category);
  if (chosen == nullptr) return json(nullptr);
  const std::string& cat = chosen->id;

  const std::int64_t today = db::day_of(engine.clock());
  const std::int64_t first = today - days + 1;
  const bool paid = paid_price(info.price);

  json lines = json::array();
  std::vector<CountryRow> rows;
  QUORVIX_TRY(from_db(db.read([&](db::Connection& conn) -> db::DbResult<void> {
    for (std::string_view kind : kChartLineKinds) {
      QUORVIX_TRY_LET(place, db::chart_rank_on(conn, app_id, country, kind, cat, today));
      QUORVIX_TRY_LET(points,
                      db::chart_rank_series(conn, app_id, country, kind, cat, first, today));
      lines.push_back(json{{"kind", kind},
                           {"points", db::day_slots_json(points)},
                           {"now", or_null(place.rank)},
                           {"checked", place.checked}});
    }
    for (const std::string& code : countries) {
      CountryRow row{json{{"country", code}}, false, code == country};
      bool checked = false;
      for (std::string_view kind : kChartLineKinds) {
        QUORVIX_TRY_LET(now_place, db::chart_rank_on(conn, app_id, code, kind, cat, today));
        QUORVIX_TRY_LET(then_place, db::chart_rank_on(conn, app_id, code, kind, cat, first));
        checked = checked || now_place.checked;
        row.placed = row.placed || now_place.rank.has_value();
        const std::string key(kind);
        row.value[key] = or_null(now_place.rank);
        row.value[key + "Change"] = now_place.rank && then_place.rank
                                        ? json(*then_place.rank - *now_place.rank)
                                        : json(nullptr);
      }
      row.value["checked"] = checked;
      rows.push_back(std::move(row));
    }
    return {};
  })));

  std::ranges::stable_sort(rows, [](const CountryRow& a, const CountryRow& b) {
    if (a.placed != b.placed) return a.placed;
    return a.requested && !b.requested;
  });
  json country_rows = json::array();
  for (CountryRow& row : rows) country_rows.push_back(std::move(row.value));

  QUORVIX_TRY_LET(list, from_db(db::chart_list(db, country, paid ? "paid" : "free", cat)));

  json categories = json::array();
  for (const core::Category& c : info.categories) {
    categories.push_back(json{{"id", c.id}, {"name", c.name}});
  }
  return json{{"category", cat},
              {"categoryName", chosen->name},
              {"country", country},
              {"from", db::day_text(first)},
              {"lines", std::move(lines)},
              {"countries", std::move(country_rows)},
              {"around", list ? chart_apps_json((list)->apps) : json::array()},
              {"categories", std::move(categories)},
              {"paidApp", paid},
              {"median", list ? or_null((list)->median) : json(nullptr)}};
}

}  // namespace quorvix::engine::api
