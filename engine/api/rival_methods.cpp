#include "db/library/developers.h"
#include "db/library/rivals.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_steps.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
json developer_json(const db::Developer& developer) {
  return sorted(nlohmann::ordered_json(developer));
}
}  // namespace

ApiResult<json> rival_add(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto by = arg_by(r.args, r.caller);
  if (!by) return std::unexpected(std::move(by.error()));
  auto added = from_db(db::add_rival(*r.engine.db, *product, *app, *by, r.engine.clock()));
  if (!added) return std::unexpected(std::move(added.error()));
  plan_after_change(r.engine, *product, "rival.add");
  library_changed(r.engine);
  return json{{"id", added->rival_id}, {"undo", added->undo_id}};
}

ApiResult<json> rival_link(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto linked = from_db(db::link_rival_app(*r.engine.db, *id, *app, r.engine.clock()));
  if (!linked) return std::unexpected(std::move(linked.error()));
  auto rival = from_db(db::rival(*r.engine.db, *id));
  if (!rival) return std::unexpected(std::move(rival.error()));
  plan_after_change(r.engine, rival->product.id, "rival.link");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> rival_delete(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto undo = from_db(db::delete_rival(*r.engine.db, *id, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  library_changed(r.engine);
  return json{{"undo", *undo}};
}

ApiResult<json> developers(Request& r) {
  auto listed = from_db(db::list_developers(*r.engine.db));
  if (!listed) return std::unexpected(std::move(listed.error()));
  json out = json::array();
  for (const db::Developer& developer : *listed) out.push_back(developer_json(developer));
  return out;
}

ApiResult<json> developer_watch(Request& r) {
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto followed = from_db(db::follow_developer(*r.engine.db, *product, *app, r.engine.clock()));
  if (!followed) return std::unexpected(std::move(followed.error()));
  if (!*followed) return nullptr;
  // Over the whole library, so that the new developer's first check is queued with the rest.
  plan_after_change(r.engine, std::nullopt, "developer.watch");
  return developer_json(**followed);
}

ApiResult<json> developer_unwatch(Request& r) {
  auto id = arg_text(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto unfollowed = from_db(db::unfollow_developer(*r.engine.db, *id));
  if (!unfollowed) return std::unexpected(std::move(unfollowed.error()));
  return nullptr;
}

}  // namespace quorvix::engine::api
