/*
 * Holds the steps that request methods share: sending events, storing the consent and the last
 * seen AI client, queueing searches, and turning library records and plain values into ids or
 * JSON. The AI client record has rules of its own: record_ai_seen updates it in memory at each
 * call but limits how often its row is written, with the same test that ai_seen_write_due offers
 * beforehand.
 */
#include "engine/api/helpers.h"
#include "core/try.h"

#include <chrono>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "core/norm.h"
#include "core/source.h"
#include "core/unicode.h"
#include "db/json.h"
#include "engine/settings/settings_table.h"
#include "engine/settings/settings_update.h"

namespace quorvix::engine::api {

using nlohmann::json;

void emit_ai_change(Engine& engine, std::string_view client, std::string_view what,
                    std::optional<std::int64_t> undo) {
  send_event(engine, json{{"type", "ai-change"},
                          {"text", fmt::format("{} {}", client, what)},
                          {"undo", undo ? json(*undo) : json(nullptr)}});
  library_changed(engine);
}

namespace {
// RFC 3339 in UTC with the numeric offset; whole seconds need no fraction.
std::string rfc3339_utc(std::int64_t unix_seconds) {
  using namespace std::chrono;
  sys_seconds at{seconds{unix_seconds}};
  // floor rounds towards the past, so a time before 1970 still gets a time of day that is not
  // negative: -1 gives 1969-12-31T23:59:59+00:00.
  auto day = floor<days>(at);
  year_month_day ymd{day};
  hh_mm_ss time{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}+00:00", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}
}  // namespace

ApiResult<void> set_play_consent(Engine& engine, std::string_view kind) {
  if (kind != "own" && kind != "notice")
    return std::unexpected(invalid_request("Unknown permission."));
  PlayConsent consent{std::string(kind), 1, rfc3339_utc(engine.clock())};
  // The consent goes through its text to become a plain json value for the patch, whatever JSON
  // type play_consent_json builds.
  json patch = {{"playConsent", json::parse(play_consent_json(consent).dump())}};
  QUORVIX_TRY(update_settings(engine, Caller::page(), patch));
  return {};
}

json pending_crash(Engine& engine) {
  // The setting is asked first, so with reports off the file is not even opened.
  if (!engine.settings.copy().crash_reports) return nullptr;
  std::ifstream in(engine.data_dir / "crash.json", std::ios::binary);
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  // With exceptions turned off, a text that is not JSON gives a discarded value, which the next
  // line turns into null.
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(nullptr) : parsed;
}

ApiResult<void> queue_searches(Engine& engine, std::span<const std::int64_t> query_ids) {
  // With no ids there is no job to queue, so the wake-up and the event are sent directly.
  if (query_ids.empty()) {
    wake_runner(engine);
    send_event(engine, json{{"type", "progress"}});
    return {};
  }
  return queue_jobs(engine, search_jobs(query_ids), RunKind::Manual);
}

namespace {
// The row is written at most this often: a tool call records its use at every call.
constexpr std::int64_t kAiSeenWriteEvery = 60;

// After a write at 1000, 1059 is too early and 1060 is due. A time before 1000 is due as well;
// without that test a clock set back would hold writes off until it caught up.
bool write_due(const Engine& engine, std::int64_t now) {
  const std::int64_t written = engine.ai_seen_written;
  return written == kAiSeenNotWritten || now < written || now - written >= kAiSeenWriteEvery;
}
}  // namespace

bool ai_seen_write_due(const Engine& engine) { return write_due(engine, engine.clock()); }

void record_ai_seen(Engine& engine, std::string_view client, std::string_view status,
                    AiSeenWrite write) {
  const std::int64_t at = engine.clock();
  // The write time is set here, before the row is saved, so a call that follows at once does not
  // save again. The save itself waits until with has returned.
  const bool save = engine.ai_seen.with([&](std::optional<AiSeen>& seen) {
    seen = AiSeen{std::string(client), std::string(status), at};
    // Set even when no write follows now, so the record stays marked as pending for a later one.
    engine.ai_seen_unwritten = true;
    if (write == AiSeenWrite::Never || !write_due(engine, at)) return false;
    engine.ai_seen_written = at;
    return true;
  });
  if (save) save_ai_seen(engine);
  engine.events.send({{"type", "ai"}});
}

std::optional<json> read_setting_json(db::Db& db, std::string_view key) {
  auto text = get_setting(db, key);
  if (!text) return std::nullopt;
  json parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  // A stored JSON null comes back as a present null value, distinct from none.
  return parsed;
}

std::string_view head24(std::string_view text) {
  // A 3-byte character at offsets 23 to 25 moves n from 24 to 23, so all of it is left out. A text
  // of 24 bytes or fewer never enters the loop, which also keeps text[n] inside the text.
  std::size_t n = std::min<std::size_t>(text.size(), 24);
  // Step back over continuation bytes so that no character is cut in two.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

ApiResult<void> internal_error(std::expected<void, std::string> outcome) {
  if (outcome) return {};
  return std::unexpected(
      ApiError::with_message(ApiErrorKind::Internal, std::move(outcome.error())));
}

ApiError not_found_with(std::string message) {
  return ApiError::with_message(ApiErrorKind::NotFound, std::move(message));
}

std::expected<json, std::string> path_json(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // json takes invalid bytes without complaint and meets them only when it is written out, so the
  // path is checked while the error can still name the cause.
  if (!core::is_valid_utf8(text)) return std::unexpected("path contains invalid UTF-8 characters");
  return json(text);
}

json int_list_json(std::vector<std::uint64_t> ids) { return json(std::move(ids)); }

json strings_json(std::vector<std::string> texts) { return json(std::move(texts)); }

json platform_json(core::Platform platform) { return json(core::platform_text(platform)); }

json stars_json(std::array<std::int64_t, 5> counts) { return json(counts); }

std::vector<std::int64_t> row_query_ids(std::span<const db::KeywordRow> rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const db::KeywordRow& row : rows) ids.push_back(row.query_id);
  return ids;
}

namespace {

void add_app_ids(std::vector<std::int64_t>& ids, const std::optional<db::App>& ios,
                 const std::optional<db::App>& play) {
  if (ios) ids.push_back(ios->id);
  if (play) ids.push_back(play->id);
}

}  // namespace

// An app that occurs in several products is listed each time; a caller that needs an id once must
// drop the repeats, as a set does.
std::vector<std::int64_t> own_app_ids(std::span<const db::Product> products) {
  std::vector<std::int64_t> ids;
  for (const db::Product& p : products) add_app_ids(ids, p.ios, p.play);
  return ids;
}

ApiResult<db::Product> arg_product(Engine& engine, const nlohmann::json& args) {
  QUORVIX_TRY_LET(id, arg_i64(args, "product"));
  return from_db(db::product(*engine.db, id));
}

std::vector<std::int64_t> rival_app_ids(const db::Product& product) {
  std::vector<std::int64_t> ids;
  for (const db::Rival& rival : product.rivals) add_app_ids(ids, rival.ios, rival.play);
  return ids;
}

std::optional<std::string> none_if_equal(std::optional<std::string> text, std::string_view other) {
  if (text && *text == other) return std::nullopt;
  return text;
}

bool find_us(std::span<const std::string> countries) {
  return std::ranges::find(countries, std::string_view("us")) != countries.end();
}

std::string text_or(std::optional<std::string> text, std::string_view fallback) {
  return text ? std::move(*text) : std::string(fallback);
}

}  // namespace quorvix::engine::api

// Popularity lists as the popular searches read them.
namespace quorvix::engine::api {

namespace {
constexpr std::int64_t kWeeklessRefetchSecs = 901;
}  // namespace

bool popularity_stale(const std::optional<db::PopularityWeek>& week, std::int64_t now) {
  if (!week) return true;
  // A list with a week is not stale at any age. Without one, an age of 900 s is still fresh and
  // 901 s is stale.
  return !week->week && now - week->at >= kWeeklessRefetchSecs;
}

nlohmann::json pairs_json(std::span<const std::pair<std::string, std::int64_t>> pairs) {
  nlohmann::json out = nlohmann::json::array();
  // Pairs stay arrays, since an object would sort the texts and merge equal ones.
  for (const auto& [text, value] : pairs) out.push_back(nlohmann::json::array({text, value}));
  return out;
}

}  // namespace quorvix::engine::api
