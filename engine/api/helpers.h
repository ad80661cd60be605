#pragma once

// Small operations the request methods share: events from requests, the Google Play consent,
// the pending crash report, ids bound for server paths, search jobs and settings rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "db/db.h"
#include "db/error.h"
#include "db/jobs.h"
#include "db/library/popularity.h"
#include "engine/api/args.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/job_builders.h"
#include "stores/error.h"

namespace quorvix::engine::api {

// An error inside an engine operation: a store's or the database's.
struct EngineError {
  std::variant<stores::StoreError, db::DbError> error;
};

// "Store(...)" or "Db(...)", for log lines.
std::string debug_text(const EngineError& error);

ApiError engine_error_to_api(EngineError error);

// A database result of a method's own call, its error through user_error_text.
template <class T>
ApiResult<T> from_db(db::DbResult<T> result) {
  if (!result) return std::unexpected(user_error_text(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// {"type":"library"}.
void library_changed(Engine& engine);

// {"type":"ai-change","text":"<client> <what>","undo":id or null}, then {"type":"library"}.
void emit_ai_change(Engine& engine, std::string_view client, std::string_view what,
                    std::optional<std::int64_t> undo);

// Remembers the AI client as the last one seen, in memory and in the row "ai_seen" as
// [client, status, time]; then {"type":"ai"}. Never fails: a failed row write loses only the
// stored copy.
void record_ai_seen(Engine& engine, std::string_view client, std::string_view status);

// Stores the consent {kind, version 1, at: now} through update_settings; "own" and "notice"
// are the only kinds.
ApiResult<void> set_play_consent(Engine& engine, std::string_view kind);

// The crash report waiting in "crash.json", or null when reports are off or there is none
// that reads.
nlohmann::json pending_crash(Engine& engine);

// An id that may go into a server path: 1 to 63 of "-", digits and ASCII letters.
ApiResult<std::string> path_id(std::string_view id);

// One search job per query, all in one manual run; then, also for none, wakes the workers
// and sends "progress".
ApiResult<void> queue_searches(Engine& engine, std::span<const std::int64_t> query_ids);

// Writes the value as one settings row in a transaction of its own.
db::DbResult<void> save_setting(db::Db& db, std::string_view key, const nlohmann::json& value);

// A settings row read as JSON; none when it is missing or does not read.
std::optional<nlohmann::json> read_setting_json(db::Db& db, std::string_view key);

// At most the first 24 bytes, cut back to a character boundary.
std::string_view head24(std::string_view text);

}  // namespace quorvix::engine::api

// Popularity lists as the popular searches read them.
namespace quorvix::engine::api {

// The stored list is fetched again: there is none, or it has no week and was written 901 s
// or more ago.
bool popularity_stale(const std::optional<db::PopularityWeek>& week, std::int64_t now);

// [[text, integer], ...] in list order.
nlohmann::json pairs_json(std::span<const std::pair<std::string, std::int64_t>> pairs);

}  // namespace quorvix::engine::api
