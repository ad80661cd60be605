/*
 * Answers the requests that read, save and mark listing drafts, and the one that checks listing
 * texts. Each method reads its arguments first and stops at the first failure, so nothing is
 * written for a request with a bad argument. Drafts are addressed by product, store and language
 * through arg_draft_key, versions by id; copy_check works on the sent texts alone and touches no
 * database.
 */
#include <cstdint>
#include <string>

#include "core/listing_check.h"
#include "core/try.h"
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

// When several arguments are bad, the first one read here decides the error that the caller sees.
ApiResult<DraftKey> arg_draft_key(const json& args) {
  QUORVIX_TRY_LET(product, arg_i64(args, "product"));
  QUORVIX_TRY_LET(store, arg_store(args));
  QUORVIX_TRY_LET(lang, arg_text(args, "lang"));
  return DraftKey{product, store, std::move(lang)};
}

}  // namespace

ApiResult<json> draft(Request& r) {
  QUORVIX_TRY_LET(key, arg_draft_key(r.args));
  db::Db& db = *r.engine.db;
  QUORVIX_TRY_LET(saved, from_db(db::draft(db, key.product, key.store, key.lang)));
  QUORVIX_TRY_LET(versions, from_db(db::draft_versions(db, key.product, key.store, key.lang)));
  // Languages are read for the whole product, not only for the asked store, unlike the two reads
  // before it.
  QUORVIX_TRY_LET(langs, from_db(db::draft_langs(db, key.product)));
  return json{{"draft", draft_json(key.store, key.lang, saved)},
              {"langs", draft_langs_json(langs)},
              {"versions", draft_versions_json(versions)}};
}

ApiResult<json> draft_save(Request& r) {
  QUORVIX_TRY_LET(key, arg_draft_key(r.args));
  QUORVIX_TRY_LET(fields, arg_fields(r.args));
  QUORVIX_TRY_LET(keep, arg_opt_bool(r.args, "keep"));
  // A request without "keep" saves as if it had sent false.
  QUORVIX_TRY_LET(saved_at,
                  from_db(db::save_draft(*r.engine.db, key.product, key.store, key.lang, fields,
                                         keep.value_or(false), r.engine.clock())));
  return json{{"savedAt", saved_at}};
}

ApiResult<json> draft_mark(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(state, arg_text(r.args, "state"));
  QUORVIX_TRY(from_db(db::set_draft_version_state(*r.engine.db, id, state)));
  // The null pointer becomes JSON null: a success with nothing to tell.
  return nullptr;
}

ApiResult<json> copy_check(Request& r) {
  QUORVIX_TRY_LET(store, arg_store(r.args));
  QUORVIX_TRY_LET(fields, arg_fields(r.args));
  QUORVIX_TRY_LET(tracked, arg_text_list(r.args, "tracked"));
  const core::ListingFields texts(fields.begin(), fields.end());
  return copy_check_json(core::check_listing(store, texts, tracked));
}

}  // namespace quorvix::engine::api
