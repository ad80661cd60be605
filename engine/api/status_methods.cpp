#include <algorithm>
#include <cmath>

#include "core/source.h"
#include "db/library/check_order.h"
#include "db/library/library.h"
#include "db/undo.h"
#include "db/views/global_search.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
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
  Engine& engine = r.engine;
  auto library = from_db(db::load_library(*engine.db));
  if (!library) return std::unexpected(std::move(library.error()));
  auto runner = runner_status(engine, r.readings);
  if (!runner) return std::unexpected(std::move(runner.error()));
  auto config = read_setting_json(*engine.db, setting_key::kConfig);
  return json{{"version", kClientVersion},
              {"os", "linux"},
              {"settings", settings_answer(engine.settings.copy())},
              {"library", library_json(*library)},
              {"status", runner_status_json(*runner)},
              {"countries", countries_json()},
              {"config", config ? std::move(*config) : json(nullptr)},
              {"dataPath", engine.db->path().string()}};
}

ApiResult<json> status(Request& r) {
  auto runner = runner_status(r.engine, r.readings);
  if (!runner) return std::unexpected(std::move(runner.error()));
  return runner_status_json(*runner);
}

ApiResult<json> status_sources(Request& r) {
  auto limits = limiter_status(r.engine);
  if (!limits) return std::unexpected(std::move(limits.error()));
  return source_limits_json(*limits);
}

ApiResult<json> status_countries(Request& r) {
  auto progress = from_db(db::run_progress(*r.engine.db));
  if (!progress) return std::unexpected(std::move(progress.error()));
  const std::int64_t since = progress->run ? progress->run->started : 0;
  auto lines = from_db(db::country_status(*r.engine.db, since));
  if (!lines) return std::unexpected(std::move(lines.error()));
  return country_status_json(*lines);
}

ApiResult<json> changes(Request& r) {
  auto entries = from_db(db::undo_entries(*r.engine.db));
  if (!entries) return std::unexpected(std::move(entries.error()));
  return undo_entries_json(*entries);
}

ApiResult<json> undo(Request& r) {
  auto id = arg_i64(r.args, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  if (auto undone = db::apply_undo(*r.engine.db, *id); !undone) {
    return std::unexpected(user_error_text(std::move(undone.error())));
  }
  wake_runner(r.engine);  // what was put back may be due at once
  library_changed(r.engine);
  return nullptr;
}

ApiResult<json> settings_set(Request& r) {
  // The argument object is the change itself; anything else changes nothing.
  const json& change = r.args.is_object() ? r.args : json::object();
  auto updated = update_settings(r.engine, r.caller, change);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return settings_answer(*updated);
}

ApiResult<json> pause(Request& r) {
  auto on = arg_bool(r.args, "on");
  if (!on) return std::unexpected(std::move(on.error()));
  // set_paused wakes the workers and sends "progress" itself.
  if (auto set = set_paused(r.engine, *on); !set) return std::unexpected(std::move(set.error()));
  return status(r);
}

ApiResult<json> search(Request& r) {
  auto text = arg_text(r.args, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  auto limit = arg_or(r.args, "limit", kSearchLimit);
  if (!limit) return std::unexpected(std::move(limit.error()));
  const std::int64_t bounded = std::clamp<std::int64_t>(*limit, 0, kSearchLimitMost);
  auto hits = from_db(db::global_search(*r.engine.db, *text, bounded));
  if (!hits) return std::unexpected(std::move(hits.error()));
  json out = json::array();
  for (const db::SearchHit& hit : *hits) out.push_back(sorted(nlohmann::ordered_json(hit)));
  return out;
}

}  // namespace quorvix::engine::api
