/*
 * Answers the API calls on an app's tags and notes. Each handler reads its arguments one by one,
 * then makes a single database call and shapes its result as JSON. The first argument that cannot
 * be read ends the call with its error, so the database is not touched until all of them have been
 * read.
 */
#include "core/try.h"
#include "db/day.h"
#include "db/library/notes.h"
#include "db/library/tags.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_steps.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

ApiResult<json> tags(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(listed, from_db(db::product_tags(*r.engine.db, product)));
  json out = json::array();
  for (const db::Tag& tag : listed) out.push_back(sorted(nlohmann::ordered_json(tag)));
  return out;
}

ApiResult<json> tag_add(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY_LET(id, from_db(db::add_tag(*r.engine.db, product, name)));
  return json{{"id", id}};
}

ApiResult<json> tag_set(Request& r) {
  QUORVIX_TRY_LET(tag, arg_i64(r.args, "tag"));
  QUORVIX_TRY_LET(ids, arg_i64_list(r.args, "ids"));
  QUORVIX_TRY_LET(on, arg_bool(r.args, "on"));
  QUORVIX_TRY(from_db(db::set_keyword_tag(*r.engine.db, tag, ids, on)));
  return nullptr;
}

ApiResult<json> tag_rename(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY(from_db(db::rename_tag(*r.engine.db, id, name, r.engine.clock())));
  return nullptr;
}

ApiResult<json> tag_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(undo, from_db(db::delete_tag(*r.engine.db, id, r.engine.clock())));
  return json{{"undo", undo}};
}

namespace {
// Both notes handlers read "day" here. A missing text and a text that parse_day refuses both end
// as an API error, so callers hold a day number or have already returned.
ApiResult<std::int64_t> arg_day(const json& args) {
  QUORVIX_TRY_LET(text, arg_text(args, "day"));
  return from_db(db::parse_day(text));
}
}  // namespace

ApiResult<json> note_add(Request& r) {
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(keyword, arg_opt_i64(r.args, "keyword"));
  QUORVIX_TRY_LET(day, arg_day(r.args));
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  // For an AI client this is the client's own name, whatever "by" says.
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  QUORVIX_TRY_LET(added, from_db(db::add_note(*r.engine.db, product, keyword, day, text, by,
                                              r.engine.clock())));
  // The "undo" key is there even when add_note gives none; it is then null.
  return json{{"id", added.id}, {"undo", added.undo ? json(*added.undo) : json(nullptr)}};
}

// Day and text are both required, even when only one of them changes. The note's product and
// keyword cannot be changed here.
ApiResult<json> note_edit(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(day, arg_day(r.args));
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY(from_db(db::edit_note(*r.engine.db, id, day, text)));
  return nullptr;
}

ApiResult<json> note_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(undo, from_db(db::delete_note(*r.engine.db, id, r.engine.clock())));
  return json{{"undo", undo}};
}

}  // namespace quorvix::engine::api
