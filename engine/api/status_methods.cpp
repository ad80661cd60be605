#include <algorithm>
#include <cmath>

#include "core/source.h"
#include "core/try.h"
#include "db/library/check_order.h"
#include "db/library/library.h"
#include "db/undo.h"
#include "db/views/global_search.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/library_text.h"
#include "engine/api/methods.h"
#include "engine/api/written_answer.h"
#include "engine/runner/status.h"
#include "engine/server/client.h"
#include "engine/settings/settings_table.h"
#include "engine/settings/settings_update.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {
constexpr std::int64_t kSearchLimit = 40;
// The most hits of each kind one search answers: a negative limit reads as 0, not as no limit.
constexpr std::int64_t kSearchLimitMost = 200;

}  // namespace

ApiResult<json> boot(Request& r) {
  // Written around the library's kept text: writing every product and competitor anew was
  // most of what boot cost.
  QUORVIX_TRY_LET(text, boot_text(r.engine, r.readings));
  return written_answer(text);
}

ApiResult<json> status(Request& r) {
  QUORVIX_TRY_LET(runner, runner_status(r.engine, r.readings));
  return runner_status_json(runner);
}

ApiResult<json> status_sources(Request& r) {
  QUORVIX_TRY_LET(limits, limiter_status(r.engine));
  return source_limits_json(limits);
}

ApiResult<json> status_countries(Request& r) {
  QUORVIX_TRY_LET(progress, from_db(db::run_progress(*r.engine.db)));
  const std::int64_t since = progress.run ? progress.run->started : 0;
  QUORVIX_TRY_LET(lines, from_db(db::country_status(*r.engine.db, since)));
  return country_status_json(lines);
}

ApiResult<json> changes(Request& r) {
  QUORVIX_TRY_LET(entries, from_db(db::undo_entries(*r.engine.db)));
  return undo_entries_json(entries);
}

ApiResult<json> undo(Request& r) {
  QUORVIX_TRY_LET(id, arg_i64(r.args, "id"));
  if (auto undone = db::apply_undo(*r.engine.db, id); !undone) {
    return std::unexpected(user_error_text(std::move(undone.error())));
  }
  wake_runner(r.engine);  // what was put back may be due at once
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> settings_set(Request& r) {
  // The argument object is the change itself; anything else changes nothing. Both arms are
  // lvalues, so the arguments are bound, never copied.
  static const json kNoChange = json::object();
  const json& change = r.args.is_object() ? r.args : kNoChange;
  QUORVIX_TRY_LET(updated, update_settings(r.engine, r.caller, change));
  return settings_answer(updated);
}

ApiResult<json> pause(Request& r) {
  QUORVIX_TRY_LET(on, arg_bool(r.args, "on"));
  // set_paused wakes the workers and sends "progress" itself.
  if (auto set = set_paused(r.engine, on); !set) return std::unexpected(std::move(set.error()));
  return status(r);
}

ApiResult<json> search(Request& r) {
  QUORVIX_TRY_LET(text, arg_text(r.args, "text"));
  QUORVIX_TRY_LET(limit, arg_or(r.args, "limit", kSearchLimit));
  const std::int64_t bounded = std::clamp<std::int64_t>(limit, 0, kSearchLimitMost);
  QUORVIX_TRY_LET(hits, from_db(db::global_search(*r.engine.db, text, bounded)));
  json out = json::array();
  for (const db::SearchHit& hit : hits) out.push_back(sorted(nlohmann::ordered_json(hit)));
  return out;
}

}  // namespace quorvix::engine::api
