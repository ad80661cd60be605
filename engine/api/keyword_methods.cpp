#include <algorithm>

#include "core/title_words.h"
#include "db/day.h"
#include "db/library/keywords.h"
#include "db/views/keyword_detail.h"
#include "db/views/keyword_history.h"
#include "db/views/keyword_table.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_steps.h"
#include "engine/api/methods.h"
#include "engine/research/deepl.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
json added_json(const db::AddedKeywords& added) { return sorted(nlohmann::ordered_json(added)); }

// The search jobs of the queries without a result today, then the library event; the rows
// are tracked whatever the queueing does.
json after_adding(Engine& engine, const db::AddedKeywords& added, std::string_view method) {
  queue_after_change(engine, added.queries, method);
  library_changed(engine);
  return added_json(added);
}
}  // namespace

ApiResult<json> keywords(Request& r) {
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto country = arg_opt_text(r.args, "country");
  if (!country) return std::unexpected(std::move(country.error()));
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  std::optional<std::string_view> in;
  if (*country) in = **country;
  auto table = from_db(db::keyword_table(*r.engine.db, *product, in, *platform, r.engine.clock()));
  if (!table) return std::unexpected(std::move(table.error()));
  return json(*table);
}

ApiResult<json> keywords_add(Request& r) {
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  std::vector<std::string> pieces = core::split_keywords(*text);
  if (pieces.empty()) return std::unexpected(invalid_request("Type at least one keyword."));
  auto product = arg_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto countries = arg_text_list(r.args, "countries");
  if (!countries) return std::unexpected(std::move(countries.error()));
  // Every argument is read before anything is written, and the countries go in with the
  // keywords in one write, so a bad platform or a failed step leaves nothing half added.
  auto platform = arg_platform(r.args);
  if (!platform) return std::unexpected(std::move(platform.error()));
  auto by = arg_by(r.args, r.caller);
  if (!by) return std::unexpected(std::move(by.error()));
  auto added = from_db(db::add_tracked_keywords(*r.engine.db, *product, pieces, *countries,
                                                *platform, *by, r.engine.clock()));
  if (!added) return std::unexpected(std::move(added.error()));
  // Keywords of stores in other languages get their English translation in the background.
  if (research::deepl_key_set(*r.engine.secrets)) research::spawn_translate(r.engine);
  return after_adding(r.engine, *added, "keywords.add");
}

ApiResult<json> keywords_copy(Request& r) {
  auto ids = arg_i64_list(r.args, "ids");
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto countries = arg_text_list(r.args, "countries");
  if (!countries) return std::unexpected(std::move(countries.error()));
  auto added = from_db(db::copy_keywords(*r.engine.db, *ids, *countries, "you", r.engine.clock()));
  if (!added) return std::unexpected(std::move(added.error()));
  return after_adding(r.engine, *added, "keywords.copy");
}

ApiResult<json> keywords_delete(Request& r) {
  auto ids = arg_i64_list(r.args, "ids");
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto by = arg_by(r.args, r.caller);
  if (!by) return std::unexpected(std::move(by.error()));
  if (ids->empty()) return std::unexpected(invalid_request("Nothing is selected."));
  // Ids that name no tracked row any more delete nothing, and an undo entry for nothing
  // would only clutter the list.
  auto present = from_db(db::tracked_query(*r.engine.db, *ids));
  if (!present) return std::unexpected(std::move(present.error()));
  if (present->empty()) return json{{"undo", nullptr}};
  auto undo = from_db(db::delete_tracked(*r.engine.db, *ids, *by, r.engine.clock()));
  if (!undo) return std::unexpected(std::move(undo.error()));
  library_changed(r.engine);
  return json{{"undo", *undo}};
}

ApiResult<json> keyword_detail(Request& r) {
  auto query = arg_i64(r.args, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto detail = from_db(db::keyword_detail(*r.engine.db, *query, *product));
  if (!detail) return std::unexpected(std::move(detail.error()));
  return json(*detail);
}

ApiResult<json> keyword_history(Request& r) {
  auto query = arg_i64(r.args, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto product = arg_opt_i64(r.args, "product");
  if (!product) return std::unexpected(std::move(product.error()));
  auto apps = arg_apps(r.args);
  if (!apps) return std::unexpected(std::move(apps.error()));
  auto days = arg_or(r.args, "days", 30);
  if (!days) return std::unexpected(std::move(days.error()));
  // Any count at or below 0 asks for the whole history; the store bounds the other end.
  std::int64_t period = std::max<std::int64_t>(*days, 0);
  auto history =
      from_db(db::keyword_history(*r.engine.db, *query, *product, *apps, period, r.engine.clock()));
  if (!history) return std::unexpected(std::move(history.error()));
  return json(*history);
}

ApiResult<json> keyword_day(Request& r) {
  auto query = arg_i64(r.args, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto text = arg_text(r.args, "day");
  if (!text) return std::unexpected(std::move(text.error()));
  auto day = from_db(db::parse_day(*text));
  if (!day) return std::unexpected(std::move(day.error()));
  auto found = from_db(db::keyword_day(*r.engine.db, *query, *day));
  if (!found) return std::unexpected(std::move(found.error()));
  return json(*found);
}

ApiResult<json> keyword_results(Request& r) {
  auto query = arg_i64(r.args, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  auto ids = from_db(db::latest_apps(*r.engine.db, *query));
  if (!ids) return std::unexpected(std::move(ids.error()));
  return json(*ids);
}

ApiResult<json> keyword_note(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto note = arg_text(r.args, "note");
  if (!note) return std::unexpected(std::move(note.error()));
  auto by = arg_by(r.args, r.caller);
  if (!by) return std::unexpected(std::move(by.error()));
  auto set = from_db(db::set_keyword_note(*r.engine.db, *id, *note, *by, r.engine.clock()));
  if (!set) return std::unexpected(std::move(set.error()));
  return nullptr;
}

}  // namespace quorvix::engine::api
