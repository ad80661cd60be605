/*
 * Gives the tools one way to read loosely shaped JSON, to call the engine and to word ranks,
 * values and pages. call_tool fetches the library and hands it to the tool's steps, which pick the
 * app and its target from it and make further calls through the same EngineCall. Reads rest on
 * member, which answers null instead of failing, so absent and wrongly typed input meet the same
 * default or error. The stop token is kept per thread, so a RequestStopScope has to be alive on
 * the calling thread for a stop to reach the engine.
 */
#include "mcp/tools/frame.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/norm.h"
#include "core/try.h"
#include "core/unicode.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::int64_t kDefaultLimit = 100;
constexpr std::int64_t kMostLimit = 500;

// Blank text counts as absent, so callers treat "  ", a number and a missing key alike.
std::optional<std::string> trimmed_text(const json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = core::trim_white_space(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

// A negative number gives none and not 0, so the caller's fallback applies: page_rows reads an
// offset of -5 as 0 and a limit of -5 as 100.
std::optional<std::int64_t> non_negative(const json& value) {
  auto number = whole_number(value);
  if (!number || *number < 0) return std::nullopt;
  return number;
}

// The fallback is clamped too. `low` must not exceed `high`, or std::clamp is undefined. Between 1
// and 90, 400 days become 90 and -3 become 1.
std::int64_t days_within(const json& args, std::int64_t fallback, std::int64_t low,
                         std::int64_t high) {
  return std::clamp(whole_number(member(args, "days")).value_or(fallback), low, high);
}

std::string text_of(const json& object, std::string_view key) {
  const json& value = member(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Zero is raised to 1, while a negative or non-whole limit takes the fallback, which is not
// clamped. With 100 and 500, 0 gives 1, 900 gives 500 and -2 gives 100.
std::int64_t limit_within(const json& args, std::int64_t fallback, std::int64_t most) {
  auto given = non_negative(member(args, "limit"));
  return given ? std::clamp<std::int64_t>(*given, 1, most) : fallback;
}

// The reference leads into `object` or to one shared empty list, so callers can loop without a
// check but must keep `object` alive.
const json& list_member(const json& object, std::string_view key) {
  static const json empty = json::array();
  const json& value = member(object, key);
  return value.is_array() ? value : empty;
}

// Only A to Z are folded; other bytes have to be equal, so "É" and "é" differ.
bool same_ascii_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// A missing key and a value that is not an object both give one shared null, which lets calls
// nest: the "id" of an absent "ios" is simply null. Otherwise the reference leads into `object`
// and must not outlive it.
const json& member(const json& object, std::string_view key) {
  static const json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it != object.end() ? *it : null_value;
}

// `context` holds only the address of `kept`, so both stay on this frame until the answer is read.
// Kept text is parsed with exceptions off: unreadable text becomes a discarded value, which is
// neither object nor list, so member and list_member treat it as empty.
ToolResult EngineCaller::operator()(std::string_view method, json args) const {
  engine::api::KeptText kept;
  engine::api::DispatchContext context;
  context.cancel = request_stop();
  context.kept = &kept;
  auto answer = engine::api::dispatch(engine, caller, method, std::move(args), context);
  if (!answer) return std::unexpected(tool_error_text(answer.error()));
  // The tools look inside answers, so a written one is read back, from the kept text itself.
  if (kept) return json::parse(*kept, nullptr, false);
  return engine::api::answer_value(std::move(*answer));
}

namespace {
// Outside a scope this is an empty token, on which no stop can be requested.
thread_local std::stop_token current_stop;
}  // namespace

// The former token is kept and put back by the destructor, so scopes nest. A scope has to end on
// the thread that opened it, in reverse order of opening, or the wrong token is restored.
RequestStopScope::RequestStopScope(std::stop_token stop)
    : before_(std::exchange(current_stop, std::move(stop))) {}

RequestStopScope::~RequestStopScope() { current_stop = std::move(before_); }

// The copy shares its stop state, so a stop requested later still shows in it.
std::stop_token request_stop() { return current_stop; }

EngineCall engine_call(engine::Engine& engine, const std::string& client) {
  return EngineCaller{engine, engine::Caller::ai(client)};
}

std::string tool_error_text(const engine::ApiError& error) {
  return fmt::format("{}: {}", error.code(), error.message);
}

// When the library cannot be read, the steps do not run and its error is the tool's result.
ToolResult call_tool(const EngineCall& call, const json& args, ToolSteps steps) {
  QUORVIX_TRY_LET(library, call("library", json()));
  return steps(call, args, library);
}

// is_number_integer is true for unsigned numbers too, so the two kinds are told apart first. An
// unsigned value above INT64_MAX gives none, where a plain cast would turn 9223372036854775808
// negative. 5.0 is a floating-point number and gives none as well.
std::optional<std::int64_t> whole_number(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

std::expected<std::int64_t, std::string> tool_int(const json& args, std::string_view key) {
  auto number = whole_number(member(args, key));
  if (!number) return std::unexpected(fmt::format("`{}` has to be a whole number.", key));
  return *number;
}

std::expected<std::string, std::string> tool_text(const json& args, std::string_view key) {
  auto text = trimmed_text(member(args, key));
  if (!text) return std::unexpected(fmt::format("`{}` is missing.", key));
  return std::move(*text);
}

std::optional<std::string> tool_text_opt(const json& args, std::string_view key) {
  return trimmed_text(member(args, key));
}

std::optional<std::string> tool_lower_opt(const json& args, std::string_view key) {
  auto text = trimmed_text(member(args, key));
  if (!text) return std::nullopt;
  return core::unicode_lower(*text);
}

// Takes a list or one comma-separated text: "us, de,,fr" and ["us", "de", "fr"] give the same
// three. Blank pieces and items that are not text are dropped, repeats stay, and a comma inside a
// list item does not split it.
std::vector<std::string> tool_texts(const json& args, std::string_view key) {
  std::vector<std::string> out;
  auto keep = [&](std::string_view piece) {
    piece = core::trim_white_space(piece);
    if (!piece.empty()) out.emplace_back(piece);
  };
  const json& value = member(args, key);
  if (value.is_string()) {
    std::string_view text = value.get_ref<const std::string&>();
    // The last piece has no comma and passes npos as its length, which substr reads as "to the
    // end".
    for (std::size_t start = 0;;) {
      std::size_t comma = text.find(',', start);
      keep(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (value.is_array()) {
    for (const json& item : value) {
      if (item.is_string()) keep(item.get_ref<const std::string&>());
    }
  }
  return out;
}

// Only the length is checked: "US" becomes "us", "usa" is dropped.
std::vector<std::string> country_codes(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    std::string lower = core::unicode_lower(text);
    if (lower.size() == 2) out.push_back(std::move(lower));
  }
  return out;
}

// Only the argument is lower-cased; the product's first country is returned as stored.
std::string tool_country(const json& args, const json& product) {
  if (auto given = tool_lower_opt(args, "country")) return std::move(*given);
  const json& countries = member(product, "countries");
  if (countries.is_array() && !countries.empty() && countries.front().is_string()) {
    return countries.front().get<std::string>();
  }
  return "us";
}

std::string tool_device(const json& args) {
  return tool_text_opt(args, "device").value_or("iphone");
}

json opt_text_json(const std::optional<std::string>& text) { return text ? json(*text) : json(); }

std::expected<json, std::string> find_product(const json& library, std::int64_t id) {
  if (auto found = find_by_id(member(library, "products"), id)) return std::move(*found);
  return std::unexpected(fmt::format("There is no app with the id {}. Use list_apps.", id));
}

std::expected<json, std::string> tool_app(const json& args, const json& library) {
  QUORVIX_TRY_LET(id, tool_int(args, "app"));
  return find_product(library, id);
}

// The first match is returned as a copy, so it does not depend on the list. An item without a
// whole-number id never matches, as an empty optional equals no number.
std::optional<json> find_by_id(const json& list, std::int64_t id) {
  if (!list.is_array()) return std::nullopt;
  for (const json& item : list) {
    if (whole_number(member(item, "id")) == id) return item;
  }
  return std::nullopt;
}

// `tail` follows the full stop directly, so it brings its own leading space.
std::expected<json, std::string> find_rival(const json& product, std::int64_t id,
                                            std::string_view tail) {
  if (auto rival = find_by_id(member(product, "rivals"), id)) return std::move(*rival);
  return std::unexpected(fmt::format("{} has no competitor with the id {}.{}",
                                     member(product, "name").dump(), id, tail));
}

// A `competitor` that is not a whole number counts as absent and gives the app itself; a whole
// number that matches none is an error.
std::expected<json, std::string> rival_or_app(const json& args, const json& product,
                                              std::string_view tail) {
  if (auto wanted = whole_number(member(args, "competitor"))) {
    return find_rival(product, *wanted, tail);
  }
  return product;
}

std::expected<ToolTarget, std::string> tool_target(const json& args, const json& product) {
  QUORVIX_TRY_LET(subject, rival_or_app(args, product, " Use list_apps."));
  const json& ios = member(subject, "ios");
  // The App Store page wins when both are linked. This is null only when neither is.
  json store_app = ios.is_null() ? member(subject, "play") : ios;
  std::string display = text_of(subject, "name");
  if (store_app.is_null()) return std::unexpected(display + " is not in a store yet.");
  return ToolTarget{std::move(store_app), std::move(display)};
}

// With 250 rows and no limit, offset 100 gives 100 rows and `next_offset` 200; offset 200 gives
// the last 50 and null. An offset past the end gives no rows and null.
json page_rows(const json& args, const json& rows) {
  const std::int64_t offset = non_negative(member(args, "offset")).value_or(0);
  const std::int64_t limit = limit_within(args, kDefaultLimit, kMostLimit);
  const std::int64_t total = rows.is_array() ? static_cast<std::int64_t>(rows.size()) : 0;
  json page = json::array();
  // Comparing `i - offset` avoids the sum `offset + limit`, which could overflow for a huge
  // offset.
  for (std::int64_t i = offset; i < total && i - offset < limit; ++i) {
    page.push_back(rows[static_cast<std::size_t>(i)]);
  }
  // Worked out before `page` is moved into the answer and its size is lost.
  const std::int64_t next = offset + static_cast<std::int64_t>(page.size());
  return {{"total", total},
          {"rows", std::move(page)},
          {"next_offset", next < total ? json(next) : json()}};
}

// A state other than "known" gives null even when a value is present.
json known_value(const json& value) {
  const json& state = member(value, "state");
  if (state.is_string() && state.get_ref<const std::string&>() == "known") {
    return member(value, "value");
  }
  return nullptr;
}

// The cut falls between code points, so no UTF-8 sequence is split: "éa" cut to 1 keeps the two
// bytes of "é".
std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t kept = 0; pos < text.size() && kept < n; ++kept) {
    core::next_code_point(text, pos);
  }
  return std::string(text.substr(0, pos));
}

// Null and other values that are not text pass through unchanged. A text of exactly `n` characters
// stays whole; a longer one ends up with `n` and the ellipsis.
json clip_text(const json& value, std::size_t n) {
  if (!value.is_string()) return value;
  const std::string& text = value.get_ref<const std::string&>();
  if (core::code_point_count(text) <= n) return value;
  return cut_chars(text, n) + "\u2026";
}

// An absent or unfamiliar state also reads as "not checked".
json shown_rank(const json& state) {
  const json& kind = member(state, "state");
  if (kind == "ranked") return member(state, "rank");
  if (kind == "not_in_results") return "not in the results";
  return "not checked";
}

// For places given as plain numbers: 3 stays 3, 0 becomes "not in the results" and null becomes
// "not checked".
json place_value(const json& value) {
  auto place = whole_number(value);
  if (!place) return "not checked";
  if (*place == 0) return "not in the results";
  return *place;
}

}  // namespace quorvix::mcp
