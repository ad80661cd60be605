/*
 * Handles rivals and followed developers. A handler that changes something writes to the database
 * first, so a failed write returns before any planning or change notice. Adding or linking a rival
 * then plans for its product and calls library_changed; deleting one only calls library_changed.
 * Following a developer plans but sends no such notice, and unfollowing does neither.
 */
#include "core/try.h"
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
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  // Who made the change is taken from the arguments and the caller together, while rival_delete
  // goes by the caller alone.
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  QUORVIX_TRY_LET(added, from_db(db::add_rival(*r.engine.db, product, app, by, r.engine.clock())));
  plan_after_change(r.engine, product, "rival.add");
  library_changed(r.engine);
  return json{{"id", added.rival_id}, {"undo", added.undo_id}};
}

ApiResult<json> rival_link(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY(from_db(db::link_rival_app(*r.engine.db, id, app, r.engine.clock())));
  // The request names only the rival, so the product to plan for is read from the stored row.
  QUORVIX_TRY_LET(rival, from_db(db::rival(*r.engine.db, id)));
  plan_after_change(r.engine, rival.product.id, "rival.link");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> rival_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(undo,
                  from_db(db::delete_rival(*r.engine.db, id, r.caller.by(), r.engine.clock())));
  library_changed(r.engine);
  return json{{"undo", undo}};
}

ApiResult<json> developers(Request& r) {
  QUORVIX_TRY_LET(listed, from_db(db::list_developers(*r.engine.db)));
  json out = json::array();
  for (const db::Developer& developer : listed) out.push_back(developer_json(developer));
  return out;
}

ApiResult<json> developer_watch(Request& r) {
  // The product is optional here, unlike in rival_add.
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(followed,
                  from_db(db::follow_developer(*r.engine.db, product, app, r.engine.clock())));
  // Nothing was followed: the answer is null and no planning runs.
  if (!followed) return nullptr;
  // Over the whole library, so that the new developer's first check is queued with the rest.
  plan_after_change(r.engine, std::nullopt, "developer.watch");
  return developer_json(*followed);
}

ApiResult<json> developer_unwatch(Request& r) {
  // A developer's id is a text, while rivals and apps are named by integers.
  QUORVIX_TRY_LET(id, arg_text(r.args, "id"));
  QUORVIX_TRY(from_db(db::unfollow_developer(*r.engine.db, id)));
  return nullptr;
}

}  // namespace quorvix::engine::api
