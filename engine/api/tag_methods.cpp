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
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto listed = from_db(db::product_tags(*r.engine.db, *product));
  if (!listed) return std::unexpected(std::move(listed.error()));
  json out = json::array();
  for (const db::Tag& tag : *listed) out.push_back(sorted(nlohmann::ordered_json(tag)));
  return out;
}

ApiResult<json> tag_add(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto name = arg_text(r.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto id = from_db(db::add_tag(*r.engine.db, *product, *name));
  if (!id) return std::unexpected(std::move(id.error()));
  return json{{"id", *id}};
}

ApiResult<json> tag_set(Request& r) {
  auto tag = arg_i64(r.args, "tag");
  if (!tag) return std::unexpected(std::move(tag.error()));
  auto ids = arg_i64_list(r.args, "ids");
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto on = arg_bool(r.args, "on");
  if (!on) return std::unexpected(std::move(on.error()));
  auto set = from_db(db::set_keyword_tag(*r.engine.db, *tag, *ids, *on));
  if (!set) return std::unexpected(std::move(set.error()));
  return nullptr;
}

ApiResult<json> tag_rename(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = arg_text(r.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto renamed = from_db(db::rename_tag(*r.engine.db, *id, *name, r.engine.clock()));
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  return nullptr;
}

ApiResult<json> tag_delete(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto undo = from_db(db::delete_tag(*r.engine.db, *id, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  return json{{"undo", *undo}};
}

namespace {
ApiResult<std::int64_t> arg_day(const json& args) {
  auto text = arg_text(args, "day");
  if (!text) return std::unexpected(std::move(text.error()));
  return from_db(db::parse_day(*text));
}
}  // namespace

ApiResult<json> note_add(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto keyword = arg_opt_i64(r.args, "keyword");
  if (!keyword) return std::unexpected(std::move(keyword.error()));
  auto day = arg_day(r.args);
  if (!day) return std::unexpected(std::move(day.error()));
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto by = arg_by(r.args, r.caller);
  if (!by) return std::unexpected(std::move(by.error()));
  auto id =
      from_db(db::add_note(*r.engine.db, *product, *keyword, *day, *text, *by, r.engine.clock()));
  if (!id) return std::unexpected(std::move(id.error()));
  return json{{"id", *id}};
}

ApiResult<json> note_edit(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto day = arg_day(r.args);
  if (!day) return std::unexpected(std::move(day.error()));
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto edited = from_db(db::edit_note(*r.engine.db, *id, *day, *text));
  if (!edited) return std::unexpected(std::move(edited.error()));
  return nullptr;
}

ApiResult<json> note_delete(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto undo = from_db(db::delete_note(*r.engine.db, *id, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  return json{{"undo", *undo}};
}

}  // namespace quorvix::engine::api
