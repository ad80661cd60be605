#include <cstdint>
#include <string>

#include "core/listing_check.h"
#include "db/library/drafts.h"
#include "engine/api/draft_answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Which draft: "product", "store" and "lang", read in this order.
struct DraftKey {
  std::int64_t product = 0;
  core::StoreKind store = core::StoreKind::Ios;
  std::string lang;
};

ApiResult<DraftKey> arg_draft_key(const json& args) {
  auto product = arg_i64(args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto store = arg_store(args);
  if (!store) return std::unexpected(std::move(store.error()));
  auto lang = arg_text(args, "lang");
  if (!lang) return std::unexpected(std::move(lang.error()));
  return DraftKey{*product, *store, std::move(*lang)};
}

}  // namespace

ApiResult<json> draft(Request& r) {
  auto key = arg_draft_key(r.args);
  if (!key) return std::unexpected(std::move(key.error()));
  db::Db& db = *r.engine.db;
  auto saved = from_db(db::draft(db, key->product, key->store, key->lang));
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto versions = from_db(db::draft_versions(db, key->product, key->store, key->lang));
  if (!versions) return std::unexpected(std::move(versions.error()));
  auto langs = from_db(db::draft_langs(db, key->product));
  if (!langs) return std::unexpected(std::move(langs.error()));
  return json{{"draft", draft_json(key->store, key->lang, *saved)},
              {"langs", draft_langs_json(*langs)},
              {"versions", draft_versions_json(*versions)}};
}

ApiResult<json> draft_save(Request& r) {
  auto key = arg_draft_key(r.args);
  if (!key) return std::unexpected(std::move(key.error()));
  auto fields = arg_fields(r.args);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto keep = arg_opt_bool(r.args, "keep");
  if (!keep) return std::unexpected(std::move(keep.error()));
  auto saved_at = from_db(db::save_draft(*r.engine.db, key->product, key->store, key->lang, *fields,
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
