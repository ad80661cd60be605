/*
 * Handlers for the library, its products and folders, and ideas. Those that write share one order:
 * read every argument, change the database, plan jobs where a product is added or gains an app or
 * countries, send the library event, then answer. An error in reading or writing returns early, so
 * no event goes out for a change that was not made. Deleting, and removing a country, answer the
 * id of an undo entry; most other edits answer null.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/short_name.h"
#include "core/try.h"
#include "db/library/apps.h"
#include "db/library/folders.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/views/country_keywords.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_answers.h"
#include "engine/api/library_steps.h"
#include "engine/api/library_text.h"
#include "engine/api/methods.h"
#include "engine/api/written_answer.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
// The accepted values of "kind". The error sentence in product_add spells them out by hand, so
// both have to change together.
constexpr std::array<std::string_view, 3> kProductKinds = {"app", "unreleased", "idea"};

json undo_answer(std::int64_t id) { return json{{"undo", id}}; }
}  // namespace

ApiResult<json> library(Request& r) {
  QUORVIX_TRY_LET(text, library_text(r.engine));
  return written_answer(std::move(text), r.kept);
}

// Adds a product, taking the name and tagline from the linked app when the request gives none. The
// order matters: the stored app is looked up first because its name supplies those defaults, and
// every check is done before the write.
ApiResult<json> product_add(Request& r) {
  QUORVIX_TRY_LET(ios, arg_opt_i64(r.args, "ios"));
  QUORVIX_TRY_LET(play, arg_opt_i64(r.args, "play"));
  core::ShortName defaults;
  // The iOS app wins when both are given. With neither, no lookup is made and the defaults stay as
  // constructed.
  if (auto app_id = ios ? ios : play) {
    auto app = db::app_by_id(*r.engine.db, *app_id);
    if (app) {
      defaults = core::short_name(app->name);
    } else if (app.error().kind != db::DbErrorKind::NotFound) {
      return std::unexpected(user_error_text(std::move(app.error())));
    }
  }
  QUORVIX_TRY_LET(name, arg_text_or(r.args, "name", defaults.name));
  // The country from the settings is the fallback, and the check below refuses a list that still
  // comes out empty.
  QUORVIX_TRY_LET(countries, arg_countries(r.args, {r.engine.settings.copy().country}));
  if (countries.empty()) return std::unexpected(invalid_request("Choose at least one country."));
  QUORVIX_TRY_LET(kind, arg_text_or(r.args, "kind", "app"));
  if (std::ranges::find(kProductKinds, kind) == kProductKinds.end()) {
    return std::unexpected(validation_error(fmt::format(
        "kind: unknown name \"{}\", expected one of \"app\", \"unreleased\", \"idea\"", kind)));
  }
  QUORVIX_TRY_LET(tagline, arg_text_or(r.args, "tagline", defaults.rest));
  QUORVIX_TRY_LET(note, arg_text_or(r.args, "note", ""));
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));

  // Filled by position: the first four values are all text and the two app ids share a type, so a
  // swapped pair would still compile.
  db::NewProduct product{
      std::move(kind),     std::move(name), std::move(tagline), std::move(note), ios, play,
      std::move(countries)};
  QUORVIX_TRY_LET(made, from_db(db::add_product_by(*r.engine.db, product, by, r.engine.clock())));
  // Planning needs the id of the written product. Its failure is only logged, so the event and the
  // answer follow either way.
  plan_after_change(r.engine, made.id, "product.add");
  library_changed(r.engine);
  // Read back by its new id, so the answer shows the product as stored rather than as requested.
  QUORVIX_TRY_LET(added, from_db(db::product(*r.engine.db, made.id)));
  json answer = product_json(added);
  // Only an assistant's product has an entry that takes it back.
  if (made.undo) answer["undo"] = *made.undo;
  return answer;
}

// The name is required, while tagline and note are passed on as optionals, which keeps a left-out
// text distinct from an empty one.
ApiResult<json> product_rename(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY_LET(tagline, arg_opt_text(r.args, "tagline"));
  QUORVIX_TRY_LET(note, arg_opt_text(r.args, "note"));
  QUORVIX_TRY(from_db(db::edit_product(*r.engine.db, id, name, tagline, note)));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_pause(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(on, arg_bool(r.args, "on"));
  QUORVIX_TRY(from_db(db::pause_product(*r.engine.db, id, on)));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_link(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY(from_db(db::link_product_app(*r.engine.db, id, app, r.engine.clock())));
  // Runs after the link is written, so that planning sees the new app, and is limited to this one
  // product.
  plan_after_change(r.engine, id, "product.link");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_unlink_play(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY(from_db(db::unlink_play_app(*r.engine.db, id)));
  library_changed(r.engine);
  return nullptr;
}

// Only adds countries; taking one away is product_remove_country, which can be undone.
ApiResult<json> product_countries(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(add, arg_text_list(r.args, "add"));
  QUORVIX_TRY(from_db(db::add_product_countries(*r.engine.db, id, add)));
  plan_after_change(r.engine, id, "product.countries");
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> product_remove_country(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  // The change is recorded under the caller itself, not under a "by" argument as in product_add.
  QUORVIX_TRY_LET(undo, from_db(db::remove_product_country(*r.engine.db, id, country, r.caller.by(),
                                                           r.engine.clock())));
  library_changed(r.engine);
  return undo_answer(undo);
}

ApiResult<json> product_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(undo, from_db(db::delete_product(*r.engine.db, id, r.engine.clock())));
  library_changed(r.engine);
  return undo_answer(undo);
}

ApiResult<json> product_move(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(folder, arg_opt_i64(r.args, "folder"));
  QUORVIX_TRY_LET(before, arg_opt_i64(r.args, "before"));
  QUORVIX_TRY(from_db(db::move_product(*r.engine.db, id, folder, before)));
  library_changed(r.engine);
  return nullptr;
}

// Answers the new folder's id, which the rename, delete and move requests need to name it.
ApiResult<json> folder_add(Request& r) {
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY_LET(id, from_db(db::add_folder(*r.engine.db, name)));
  library_changed(r.engine);
  return json{{"id", id}};
}

ApiResult<json> folder_rename(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY(from_db(db::rename_folder(*r.engine.db, id, name)));
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> folder_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(undo, from_db(db::delete_folder(*r.engine.db, id, r.engine.clock())));
  library_changed(r.engine);
  return undo_answer(undo);
}

// Only reads, so no library event is sent.
ApiResult<json> idea(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  QUORVIX_TRY_LET(sheet, from_db(db::country_keywords(*r.engine.db, id, country)));
  return idea_sheet_json(sheet);
}

// Unlike product_add, this runs no planning step; only the library event follows the change.
ApiResult<json> idea_to_app(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY(from_db(db::promote_idea(*r.engine.db, id)));
  library_changed(r.engine);
  return nullptr;
}

}  // namespace quorvix::engine::api
