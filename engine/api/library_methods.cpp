#include <spdlog/spdlog.h>

#include "core/short_name.h"
#include "db/library/apps.h"
#include "db/library/folders.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/views/country_keywords.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_answers.h"
#include "engine/api/library_steps.h"
#include "engine/api/methods.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
json undo_answer(std::int64_t id) { return json{{"undo", id}}; }
}  // namespace

ApiResult<json> library(Request& r) {
  auto loaded = from_db(db::load_library(*r.engine.db));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return library_json(*loaded);
}

ApiResult<json> product_add(Request& r) {
  auto ios = arg_opt_i64(r.args, "ios");
  if (!ios) return std::unexpected(std::move(ios.error()));
  auto play = arg_opt_i64(r.args, "play");
  if (!play) return std::unexpected(std::move(play.error()));
  core::ShortName defaults;
  if (auto app_id = *ios ? *ios : *play) {
    auto app = db::app_by_id(*r.engine.db, *app_id);
    if (app) {
      defaults = core::short_name(app->name);
    } else if (app.error().kind != db::DbErrorKind::NotFound) {
      return std::unexpected(user_error_text(std::move(app.error())));
    }
  }
  auto name = arg_text_or(r.args, "name", defaults.name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto countries = arg_countries(r.args, {r.engine.settings.copy().country});
  if (!countries) return std::unexpected(std::move(countries.error()));
  if (countries->empty()) return std::unexpected(invalid_request("Choose at least one country."));
  auto kind = arg_text_or(r.args, "kind", "app");
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto tagline = arg_text_or(r.args, "tagline", defaults.rest);
  if (!tagline) return std::unexpected(std::move(tagline.error()));
  auto note = arg_text_or(r.args, "note", "");
  if (!note) return std::unexpected(std::move(note.error()));

  db::NewProduct product{
      std::move(*kind),     std::move(*name), std::move(*tagline), std::move(*note), *ios, *play,
      std::move(*countries)};
  auto id = from_db(db::add_product(*r.engine.db, product, r.engine.clock()));
  if (!id) return std::unexpected(std::move(id.error()));
  plan_after_change(r.engine, *id, "product.add");
  library_changed(r.engine);
  auto added = from_db(db::product(*r.engine.db, *id));
  if (!added) return std::unexpected(std::move(added.error()));
  return product_json(*added);
}

ApiResult<json> product_rename(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = arg_text(r.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto tagline = arg_opt_text(r.args, "tagline");
  if (!tagline) return std::unexpected(std::move(tagline.error()));
  auto note = arg_opt_text(r.args, "note");
  if (!note) return std::unexpected(std::move(note.error()));
  auto edited = from_db(db::edit_product(*r.engine.db, *id, *name, *tagline, *note));
  if (!edited) return std::unexpected(std::move(edited.error()));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_pause(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto on = arg_bool(r.args, "on");
  if (!on) return std::unexpected(std::move(on.error()));
  auto paused = from_db(db::pause_product(*r.engine.db, *id, *on));
  if (!paused) return std::unexpected(std::move(paused.error()));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_link(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto app = arg_i64(r.args, "app");
  if (!app) return std::unexpected(std::move(app.error()));
  auto linked = from_db(db::link_product_app(*r.engine.db, *id, *app, r.engine.clock()));
  if (!linked) return std::unexpected(std::move(linked.error()));
  plan_after_change(r.engine, *id, "product.link");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_unlink_play(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto unlinked = from_db(db::unlink_play_app(*r.engine.db, *id));
  if (!unlinked) return std::unexpected(std::move(unlinked.error()));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_countries(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto add = arg_text_list(r.args, "add");
  if (!add) return std::unexpected(std::move(add.error()));
  auto added = from_db(db::add_product_countries(*r.engine.db, *id, *add));
  if (!added) return std::unexpected(std::move(added.error()));
  plan_after_change(r.engine, *id, "product.countries");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_remove_country(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto undo = from_db(db::remove_product_country(*r.engine.db, *id, *country, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  library_changed(r.engine);
  return undo_answer(*undo);
}

ApiResult<json> product_delete(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto undo = from_db(db::delete_product(*r.engine.db, *id, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  library_changed(r.engine);
  return undo_answer(*undo);
}

ApiResult<json> product_move(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto folder = arg_opt_i64(r.args, "folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto before = arg_opt_i64(r.args, "before");
  if (!before) return std::unexpected(std::move(before.error()));
  auto moved = from_db(db::move_product(*r.engine.db, *id, *folder, *before));
  if (!moved) return std::unexpected(std::move(moved.error()));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> folder_add(Request& r) {
  auto name = arg_text(r.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto id = from_db(db::add_folder(*r.engine.db, *name));
  if (!id) return std::unexpected(std::move(id.error()));
  library_changed(r.engine);
  return json{{"id", *id}};
}

ApiResult<json> folder_rename(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = arg_text(r.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto renamed = from_db(db::rename_folder(*r.engine.db, *id, *name));
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> folder_delete(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto undo = from_db(db::delete_folder(*r.engine.db, *id, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  library_changed(r.engine);
  return undo_answer(*undo);
}

ApiResult<json> idea(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto country = arg_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto sheet = from_db(db::country_keywords(*r.engine.db, *id, *country));
  if (!sheet) return std::unexpected(std::move(sheet.error()));
  return idea_sheet_json(*sheet);
}

ApiResult<json> idea_to_app(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto promoted = from_db(db::promote_idea(*r.engine.db, *id));
  if (!promoted) return std::unexpected(std::move(promoted.error()));
  library_changed(r.engine);
  return nullptr;
}

}  // namespace quorvix::engine::api
