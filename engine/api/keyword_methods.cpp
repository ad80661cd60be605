#include <algorithm>

#include "core/title_words.h"
#include "core/try.h"
#include "db/day.h"
#include "db/library/keywords.h"
#include "db/views/keyword_detail.h"
#include "db/views/keyword_history.h"
#include "db/views/keyword_table.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/keyword_rows.h"
#include "engine/api/library_steps.h"
#include "engine/api/methods.h"
#include "engine/api/written_answer.h"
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
  QUORVIX_TRY_LET(asked, keywords_asked(r.args));
  std::optional<std::string_view> in;
  if (asked.country) in = *asked.country;
  // Written straight to text, and kept: the value of a big table costs more to build and
  // free than the table costs to read.
  QUORVIX_TRY_LET(text, from_db(db::keyword_table_answer(*r.engine.db, asked.product, in,
                                                         asked.platform, r.engine.clock())));
  return written_answer(std::move(text), r.kept);
}

ApiResult<json> keywords_add(Request& r) {
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  std::vector<std::string> pieces = core::split_keywords(text);
  if (pieces.empty()) return std::unexpected(invalid_request("Type at least one keyword."));
  QUORVIX_TRY_LET(product, arg_i64(r.args, "product"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  // Every argument is read before anything is written, and the countries go in with the
  // keywords in one write, so a bad platform or a failed step leaves nothing half added.
  QUORVIX_TRY_LET(platform, arg_platform(r.args));
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  QUORVIX_TRY_LET(added, from_db(db::add_tracked_keywords(*r.engine.db, product, pieces, countries,
                                                          platform, by, r.engine.clock())));
  // Keywords of stores in other languages get their English translation in the background.
  research::spawn_translate_if_keyed(r.engine);
  return after_adding(r.engine, added, "keywords.add");
}

ApiResult<json> keywords_copy(Request& r) {
  QUORVIX_TRY_LET(ids, arg_i64_list(r.args, "ids"));
  QUORVIX_TRY_LET(countries, arg_text_list(r.args, "countries"));
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  QUORVIX_TRY_LET(added,
                  from_db(db::copy_keywords(*r.engine.db, ids, countries, by, r.engine.clock())));
  return after_adding(r.engine, added, "keywords.copy");
}

ApiResult<json> keywords_delete(Request& r) {
  QUORVIX_TRY_LET(ids, arg_i64_list(r.args, "ids"));
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  if (ids.empty()) return std::unexpected(invalid_request("Nothing is selected."));
  // Ids that name no tracked row any more delete nothing, and an undo entry for nothing
  // would only clutter the list.
  QUORVIX_TRY_LET(present, from_db(db::tracked_query(*r.engine.db, ids)));
  if (present.empty()) return json{{"undo", nullptr}};
  QUORVIX_TRY_LET(undo, from_db(db::delete_tracked(*r.engine.db, ids, by, r.engine.clock())));
  library_changed(r.engine);
  return json{{"undo", undo}};
}

ApiResult<json> keyword_detail(Request& r) {
  QUORVIX_TRY_LET(query, arg_i64(r.args, "query"));
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(detail, from_db(db::keyword_detail(*r.engine.db, query, product)));
  return json(detail);
}

ApiResult<json> keyword_history(Request& r) {
  QUORVIX_TRY_LET(query, arg_i64(r.args, "query"));
  QUORVIX_TRY_LET(product, arg_opt_i64(r.args, "product"));
  QUORVIX_TRY_LET(apps, arg_apps(r.args));
  QUORVIX_TRY_LET(days, arg_or(r.args, "days", 30));
  // Any count at or below 0 asks for the whole history; the store bounds the other end.
  std::int64_t period = std::max<std::int64_t>(days, 0);
  QUORVIX_TRY_LET(history, from_db(db::keyword_history(*r.engine.db, query, product, apps, period,
                                                       r.engine.clock())));
  return json(history);
}

ApiResult<json> keyword_day(Request& r) {
  QUORVIX_TRY_LET(query, arg_i64(r.args, "query"));
  QUORVIX_TRY_LET(text, arg_text(r.args, "day"));
  QUORVIX_TRY_LET(day, from_db(db::parse_day(text)));
  QUORVIX_TRY_LET(found, from_db(db::keyword_day(*r.engine.db, query, day)));
  return json(found);
}

ApiResult<json> keyword_results(Request& r) {
  QUORVIX_TRY_LET(query, arg_i64(r.args, "query"));
  QUORVIX_TRY_LET(ids, from_db(db::latest_apps(*r.engine.db, query)));
  return json(ids);
}

ApiResult<json> keyword_note(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY_LET(note, arg_text(r.args, "note"));
  QUORVIX_TRY_LET(by, arg_by(r.args, r.caller));
  QUORVIX_TRY_LET(undo,
                  from_db(db::set_keyword_note(*r.engine.db, id, note, by, r.engine.clock())));
  return json{{"undo", undo ? json(*undo) : json(nullptr)}};
}

}  // namespace quorvix::engine::api
