#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"
#include "db/day.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "db/observations/charts.h"
#include "db/observations/ratings.h"
#include "db/views/exports.h"
#include "db/views/keyword_table.h"
#include "engine/api/csv_exports.h"
#include "engine/api/export_name.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// The days of stored ratings that "New ratings in 30 days" spans.
constexpr std::int64_t kRatingsMonthDays = 31;

json csv_file(std::string_view name, std::string text) {
  return json{{"name", export_file_name(name)}, {"text", std::move(text)}};
}

std::string today(const Engine& engine) { return db::day_text(db::day_of(engine.clock())); }

ApiResult<std::optional<core::AppInfo>> page_of(Engine& engine, const std::optional<db::App>& app,
                                                std::string_view country) {
  if (!app) return std::nullopt;
  auto page = from_db(db::stored_page(*engine.db, app->id, country));
  if (!page) return std::unexpected(std::move(page.error()));
  if (!*page) return std::nullopt;
  return std::move((*page)->info);
}

// One line of the comparison: the App Store app, else the Google Play app, with both pages
// and what the App Store app gained in ratings over the last month.
ApiResult<std::optional<CompetitorCsvRow>> competitor_row(Engine& engine,
                                                          const std::optional<db::App>& ios,
                                                          const std::optional<db::App>& play,
                                                          std::string_view country) {
  if (!ios && !play) return std::nullopt;
  CompetitorCsvRow row{ios ? *ios : *play, std::nullopt, std::nullopt, std::nullopt};
  auto page = page_of(engine, ios, country);
  if (!page) return std::unexpected(std::move(page.error()));
  row.page = std::move(*page);
  auto play_page = page_of(engine, play, country);
  if (!play_page) return std::unexpected(std::move(play_page.error()));
  row.play = std::move(*play_page);
  if (ios) {
    auto days =
        from_db(db::rating_days(*engine.db, ios->id, country, kRatingsMonthDays, engine.clock()));
    if (!days) return std::unexpected(std::move(days.error()));
    if (days->size() >= 2) row.ratings_month = days->back().count - days->front().count;
  }
  return row;
}

}  // namespace

ApiResult<json> export_keywords(Request& r) {
  auto id = arg_i64(r.args, "product");
  if (!id) return std::unexpected(std::move(id.error()));
  auto product = from_db(db::product(*r.engine.db, *id));
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_opt_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto table = from_db(db::keyword_table(
      *r.engine.db, *id, *country ? std::optional<std::string_view>(**country) : std::nullopt,
      *platform, r.engine.clock()));
  if (!table) return std::unexpected(std::move(table.error()));
  const std::string name = fmt::format("{} keywords {}.csv", product->name, today(r.engine));
  auto ids = arg_opt_i64_list(r.args, "ids");
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::optional<std::span<const std::int64_t>> only;
  if (*ids) only = std::span<const std::int64_t>(**ids);
  return csv_file(name, db::keywords_csv(*table, product->name, only));
}

ApiResult<json> export_history(Request& r) {
  const std::string name = fmt::format("Quorvix history {}.csv", today(r.engine));
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto text = from_db(db::history_csv(*r.engine.db, *product));
  if (!text) return std::unexpected(std::move(text.error()));
  return csv_file(name, std::move(*text));
}

ApiResult<json> export_chart(Request& r) {
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto kind = arg_text(r.args, "kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto category = arg_text(r.args, "category");
  if (!category) return std::unexpected(std::move(category.error()));
  auto list = from_db(db::chart_list(*r.engine.db, *country, *kind, *category));
  if (!list) return std::unexpected(std::move(list.error()));
  if (!*list) return std::unexpected(not_found_error());
  const std::string name = fmt::format("Top {} {} {}.csv", *kind, *country, *category);
  return csv_file(name, chart_csv((*list)->apps));
}

ApiResult<json> export_rivals(Request& r) {
  auto id = arg_i64(r.args, "product");
  if (!id) return std::unexpected(std::move(id.error()));
  auto product = from_db(db::product(*r.engine.db, *id));
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));

  std::vector<CompetitorCsvRow> rows;
  auto add = [&](const std::optional<db::App>& ios,
                 const std::optional<db::App>& play) -> ApiResult<void> {
    auto row = competitor_row(r.engine, ios, play, *country);
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) rows.push_back(std::move(**row));
    return {};
  };
  if (auto own = add(product->ios, product->play); !own) {
    return std::unexpected(std::move(own.error()));
  }
  for (const db::Rival& rival : product->rivals) {
    if (auto added = add(rival.ios, rival.play); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  const std::string name = fmt::format("{} competitors {}.csv", product->name, *country);
  return csv_file(name, rivals_csv(std::move(rows)));
}

}  // namespace quorvix::engine::api
