#include "core/listing_check.h"
#include "db/library/drafts.h"
#include "engine/api/draft_answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> draft(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto store = arg_store(r.args);
  if (!store) return std::unexpected(std::move(store.error()));
  auto lang = arg_text(r.args, "lang");
  if (!lang) return std::unexpected(std::move(lang.error()));
  db::Db& db = *r.engine.db;
  auto saved = from_db(db::draft(db, *product, *store, *lang));
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto versions = from_db(db::draft_versions(db, *product, *store, *lang));
  if (!versions) return std::unexpected(std::move(versions.error()));
  auto langs = from_db(db::draft_langs(db, *product));
  if (!langs) return std::unexpected(std::move(langs.error()));
  return json{{"draft", draft_json(*store, *lang, *saved)},
              {"langs", draft_langs_json(*langs)},
              {"versions", draft_versions_json(*versions)}};
}

ApiResult<json> draft_save(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto store = arg_store(r.args);
  if (!store) return std::unexpected(std::move(store.error()));
  auto lang = arg_text(r.args, "lang");
  if (!lang) return std::unexpected(std::move(lang.error()));
  auto fields = arg_fields(r.args);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto keep = arg_opt_bool(r.args, "keep");
  if (!keep) return std::unexpected(std::move(keep.error()));
  auto saved_at = from_db(db::save_draft(*r.engine.db, *product, *store, *lang, *fields,
                                         keep->value_or(false), r.engine.clock()));
  if (!saved_at) return std::unexpected(std::move(saved_at.error()));
  return json{{"savedAt", *saved_at}};
}

ApiResult<json> draft_mark(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto state = arg_text(r.args, "state");
  if (!state) return std::unexpected(std::move(state.error()));
  auto marked = from_db(db::set_draft_version_state(*r.engine.db, *id, *state));
  if (!marked) return std::unexpected(std::move(marked.error()));
  return nullptr;
}

ApiResult<json> copy_check(Request& r) {
  auto store = arg_store(r.args);
  if (!store) return std::unexpected(std::move(store.error()));
  auto fields = arg_fields(r.args);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto tracked = arg_text_list(r.args, "tracked");
  if (!tracked) return std::unexpected(std::move(tracked.error()));
  const core::ListingFields texts(fields->begin(), fields->end());
  return copy_check_json(core::check_listing(*store, texts, *tracked));
}

}  // namespace quorvix::engine::api
