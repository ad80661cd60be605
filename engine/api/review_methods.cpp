#include <array>
#include <string_view>

#include "core/topics.h"
#include "core/try.h"
#include "core/unicode.h"
#include "db/jobs.h"
#include "db/library/apps.h"
#include "db/observations/review_topics.h"
#include "db/views/review_list.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/review_answers.h"
#include "engine/api/review_filter.h"
#include "engine/planning/job_builders.h"
#include "engine/runner/payload_checks.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// The languages the page offers review topics in, in this order.
constexpr std::array<std::string_view, 6> kTopicLanguages = {"en", "de", "fr", "es", "tr", "ja"};

// A control character that is no white space (white space only separates words). The words
// become a full-text query, which a NUL byte would cut short.
bool holds_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = core::next_code_point(text, pos);
    if ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !core::is_white_space(c)) return true;
  }
  return false;
}

}  // namespace

ApiResult<json> app_reviews(Request& r) {
  QUORVIX_TRY_LET(app, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(filter, arg_review_filter(r.args));
  QUORVIX_TRY_LET(page, from_db(db::list_reviews(*r.engine.db, app, filter, r.engine.clock())));
  return review_page_json(page);
}

ApiResult<json> app_reviews_waiting(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "app"));
  QUORVIX_TRY_LET(app, from_db(db::app_by_id(*r.engine.db, id)));
  QUORVIX_TRY_LET(waiting, from_db(db::queued_review_jobs(*r.engine.db, app.key)));
  return waiting;
}

ApiResult<json> app_read_reviews(Request& r) {
  auto id = arg_i64(r.args, "app");
  if (!id) return std::unexpected(std::move(id.error()));
  QUORVIX_TRY_LET(app, from_db(db::app_by_id(*r.engine.db, *id)));
  // Google Play reviews come with the app's page, so there is nothing to fetch.
  if (app.store == core::StoreKind::Play) return nullptr;
  QUORVIX_TRY_LET(country, arg_text(r.args, "country"));
  // The country goes into the feed's address: only the table's own codes get that far.
  if (!table_country(country)) {
    return std::unexpected(invalid_request("That is not a country Quorvix knows."));
  }
  const db::NewJob job = reviews_job(app.key, country, 0);
  if (auto queued = queue_jobs(r.engine, std::span(&job, 1), RunKind::NoRun); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return nullptr;
}

ApiResult<json> topics(Request& r) {
  QUORVIX_TRY_LET(apps, arg_i64_list(r.args, "apps"));
  QUORVIX_TRY_LET(filter, arg_review_filter(r.args));
  QUORVIX_TRY_LET(counts, from_db(db::review_counts(*r.engine.db, apps, filter)));
  return review_counts_json(counts);
}

ApiResult<json> topics_langs(Request&) {
  json out = json::array();
  for (std::string_view lang : kTopicLanguages) {
    const std::vector<core::Topic>* listed = core::topics_for(lang);
    if (listed != nullptr && !listed->empty()) out.push_back(lang);
  }
  return out;
}

ApiResult<json> topic_add(Request& r) {
  QUORVIX_TRY_LET(name, arg_text(r.args, "name"));
  QUORVIX_TRY_LET(words, arg_text(r.args, "words"));
  if (holds_control(words)) {
    return std::unexpected(validation_error("words: a control character found in a word"));
  }
  QUORVIX_TRY_LET(id, from_db(db::save_own_topic(*r.engine.db, name, words)));
  return json{{"id", id}};
}

ApiResult<json> topic_delete(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  QUORVIX_TRY(from_db(db::delete_own_topic(*r.engine.db, id)));
  return nullptr;
}

}  // namespace quorvix::engine::api
