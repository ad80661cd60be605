#pragma once

// Small operations the request methods share: events from requests, the Google Play consent,
// the pending crash report, ids bound for server paths, search jobs and settings rows.

#include <array>
#include <cstdint>
#include <filesystem>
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
#include "db/library/library.h"
#include "db/library/popularity.h"
#include "db/views/keyword_table.h"
#include "engine/api/args.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/planning/job_builders.h"
#include "stores/error.h"

namespace quorvix::engine::api {

// {"type":"ai-change","text":"<client> <what>","undo":id or null}, then {"type":"library"}.
void emit_ai_change(Engine& engine, std::string_view client, std::string_view what,
                    std::optional<std::int64_t> undo);

// Whether record_ai_seen writes the row "ai_seen" now: at the first call of this run, and
// once a minute has gone since the row was last written (or the clock went back). Writes
// nothing, and waits for nothing.
bool ai_seen_write_due(const Engine& engine);

// What record_ai_seen may do with the row: write it when due, or keep the record in memory
// alone, for a caller that must never wait on the writer (a server's reading thread).
enum class AiSeenWrite { WhenDue, Never };

// Remembers the AI client as the last one seen, in memory and, when a write is due, in the row
// "ai_seen" as [client, status, time]; then {"type":"ai"}. What is not written yet goes into
// the row with a later write or when the engine stops. Never fails: a failed row write loses
// only the stored copy.
void record_ai_seen(Engine& engine, std::string_view client, std::string_view status,
                    AiSeenWrite write = AiSeenWrite::WhenDue);

// Stores the consent {kind, version 1, at: now} through update_settings; "own" and "notice"
// are the only kinds.
ApiResult<void> set_play_consent(Engine& engine, std::string_view kind);

// The crash report waiting in "crash.json", or null when reports are off or there is none
// that reads.
nlohmann::json pending_crash(Engine& engine);

// One search job per query, all in one manual run; then, also for none, wakes the workers
// and sends "progress".
ApiResult<void> queue_searches(Engine& engine, std::span<const std::int64_t> query_ids);

// A settings row read as JSON; none when it is missing or does not read.
std::optional<nlohmann::json> read_setting_json(db::Db& db, std::string_view key);

// At most the first 24 bytes, cut back to a character boundary.
std::string_view head24(std::string_view text);

// The small operations every request method shares: two error builders, JSON writers, the
// search jobs of a set of queries, id lists of library records, the text steps of "find" and
// the filter of the shared pool's answer.

// INTERNAL with the failure's own text as its message (not the default sentence), no detail.
ApiResult<void> internal_error(std::expected<void, std::string> outcome);

// NOT_FOUND with the given message; its JSON form holds only "code" and "message".
ApiError not_found_with(std::string message);

// The path's text exactly as the system gives it; fails with "path contains invalid UTF-8
// characters" for a path that is not valid Unicode.
std::expected<nlohmann::json, std::string> path_json(const std::filesystem::path& path);

nlohmann::json int_list_json(std::vector<std::uint64_t> ids);
nlohmann::json strings_json(std::vector<std::string> texts);
// "iphone", "ipad" or "mac".
nlohmann::json platform_json(core::Platform platform);
// Five counts in the given order; the caller decides which star comes first.
nlohmann::json stars_json(std::array<std::int64_t, 5> counts);

std::vector<std::int64_t> row_query_ids(std::span<const db::KeywordRow> rows);
// Each product's App Store app, then its Google Play app, where it has them.
std::vector<std::int64_t> own_app_ids(std::span<const db::Product> products);
// The product named by the "product" argument; NotFound when it has no row.
ApiResult<db::Product> arg_product(Engine& engine, const nlohmann::json& args);
// The apps of the product's competitors, where present ("find" marks these as the user's).
std::vector<std::int64_t> rival_app_ids(const db::Product& product);

// None when the text is present and equal to `other` byte for byte; else the text unchanged.
std::optional<std::string> none_if_equal(std::optional<std::string> text, std::string_view other);
// Whether one of the texts is exactly "us".
bool find_us(std::span<const std::string> countries);
// The text when present (an empty one too), else the fallback.
std::string text_or(std::optional<std::string> text, std::string_view fallback);

}  // namespace quorvix::engine::api

// Popularity lists as the popular searches read them.
namespace quorvix::engine::api {

// The stored list is fetched again: there is none, or it has no week and was written 901 s
// or more ago.
bool popularity_stale(const std::optional<db::PopularityWeek>& week, std::int64_t now);

// [[text, integer], ...] in list order.
nlohmann::json pairs_json(std::span<const std::pair<std::string, std::int64_t>> pairs);

}  // namespace quorvix::engine::api
