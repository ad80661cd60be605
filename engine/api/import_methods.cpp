#include "engine/api/helpers.h"
#include "engine/api/import_answers.h"
#include "engine/api/methods.h"
#include "engine/research/import.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> import_preview(Request& r) {
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto columns = arg_opt_columns(r.args);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto preview = research::preview_import(r.engine, *product, *text, *columns, *country, *platform);
  if (!preview) return std::unexpected(std::move(preview.error()));
  return preview_json(*preview);
}

ApiResult<json> import_run(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto columns = arg_columns(r.args);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto applied = research::apply_import(r.engine, *product, *text, *columns, *country, *platform);
  // What an import wrote before a failure stays, so the page is told of it either way.
  if (!applied.error || applied.wrote) library_changed(r.engine);
  if (applied.error) return std::unexpected(std::move(*applied.error));
  return json{{"added", applied.added}};
}

}  // namespace quorvix::engine::api
