/*
 * Answers the export requests with one JSON object that holds a file name and the whole CSV text;
 * nothing is written to disk here. Each method reads its arguments and the stored data, builds a
 * name and hands both to csv_file. A failed argument or read ends the request before any text is
 * returned.
 */
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"
#include "core/unicode.h"
#include "db/day.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "db/observations/charts.h"
#include "db/views/exports.h"
#include "db/views/keyword_table.h"
#include "engine/api/competitors.h"
#include "engine/api/csv_exports.h"
#include "engine/api/export_name.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Names arrive with product names or request texts in them, so cleaning them here covers each
// export below.
json csv_file(std::string_view name, std::string text) {
  return json{{"name", export_file_name(name)}, {"text", std::move(text)}};
}

std::string today(const Engine& engine) { return db::day_text(db::day_of(engine.clock())); }

}  // namespace

ApiResult<json> export_keywords(Request& r) {
  QUORVIX_TRY_LET(product, arg_product(r.engine, r.args));
  QUORVIX_TRY_LET(country, arg_opt_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(table, from_db(db::shared_keyword_table(
                             *r.engine.db, product.id,
                             country ? std::optional<std::string_view>(*country) : std::nullopt,
                             platform, r.engine.clock())));
  const std::string name = fmt::format("{} keywords {}.csv", product.name, today(r.engine));
  QUORVIX_TRY_LET(ids, arg_opt_i64_list(r.args, "ids"));
  // An absent "ids" leaves the filter unset, while an empty list sets an empty filter; the two
  // reach keywords_csv as different values. The span borrows from ids, which must outlive that
  // call.
  std::optional<std::span<const std::int64_t>> only;
  if (ids) only = std::span<const std::int64_t>(*ids);
  return csv_file(name, db::keywords_csv(*table, product.name, only));
}

ApiResult<json> export_history(Request& r) {
  const std::string name = fmt::format("Quorvix history {}.csv", today(r.engine));
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(text, from_db(db::history_csv(*r.engine.db, product)));
  return csv_file(name, std::move(text));
}

ApiResult<json> export_chart(Request& r) {
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(kind, arg_text(r.args, "kind"));
  QUORVIX_TRY_LET(category, arg_text(r.args, "category"));
  QUORVIX_TRY_LET(list, from_db(db::chart_list(*r.engine.db, country, kind, category)));
  // A chart that is not stored is an error, not a file without rows.
  if (!list) return std::unexpected(not_found_error());
  // Kind "free", country "us" and category "games" give "Top free us games.csv".
  const std::string name = fmt::format("Top {} {} {}.csv", kind, country, category);
  return csv_file(name, chart_csv((list)->apps));
}

ApiResult<json> export_rivals(Request& r) {
  QUORVIX_TRY_LET(product, arg_product(r.engine, r.args));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));

  QUORVIX_TRY_LET(compared, rival_rows(r.engine, product.id, country, platform));
  std::vector<CompetitorCsvRow> rows;
  rows.reserve(compared.size());
  for (RivalRow& row : compared) {
    // The info is moved out of the page, so a row's pages are spent after this and compared must
    // not be read again. A missing page becomes none, and the competitor still gets its row.
    auto info = [](std::optional<db::StorePage>& page) {
      return page ? std::optional<core::AppInfo>(std::move(page->info)) : std::nullopt;
    };
    rows.push_back(
        CompetitorCsvRow{std::move(row.app), info(row.page), info(row.play), row.ratings_month});
  }
  const std::string name = fmt::format("{} competitors {}.csv", product.name, country);
  return csv_file(name, rivals_csv(std::move(rows)));
}

}  // namespace quorvix::engine::api
