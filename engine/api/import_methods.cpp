/*
 * Answers the two keyword import requests, one showing what an import would do and one applying
 * it. Both read all their arguments before calling the research step, so a bad argument ends the
 * request before any import work.
 */
#include "core/try.h"
#include "engine/api/helpers.h"
#include "engine/api/import_answers.h"
#include "engine/api/methods.h"
#include "engine/research/import.h"

namespace quorvix::engine::api {

using nlohmann::json;

// Product and columns may be left out here, while import_run requires both.
ApiResult<json> import_preview(Request& r) {
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(columns, arg_opt_columns(r.args));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(preview,
                  research::preview_import(r.engine, product, text, columns, country, platform));
  return preview_json(preview);
}

ApiResult<json> import_run(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(columns, arg_columns(r.args));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  auto applied = research::apply_import(r.engine, product, text, columns, country, platform);
  // The failure travels inside the result instead of as an ApiResult, so it is tested by hand, and
  // before the library event is sent.
  if (applied.error) return std::unexpected(std::move(*applied.error));
  library_changed(r.engine);
  return json{{"added", applied.added}};
}

}  // namespace quorvix::engine::api
