/*
 * Answers five comparison tools by resolving the arguments, calling the engine once or twice and
 * reshaping its JSON into rows that an assistant can read. A failing step ends the tool with its
 * one error text. The two tools that follow a single keyword first look it up among the app's
 * tracked rows, because their second call needs that row's `queryId`. The store comparison turns
 * both pages into sorted word lists and takes the difference each way.
 */
#include "mcp/tools/compare_tools.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/norm.h"
#include "core/try.h"
#include "core/unicode.h"
#include "mcp/tools/research_tools.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

// A longer list is cut to its first twelve without an error; a repeated country still takes a
// place.
constexpr std::size_t kMostCountries = 12;
constexpr std::size_t kCountryTopApps = 10;
constexpr std::size_t kKeywordTopApps = 25;
// Counted in code points. clip_text adds an ellipsis after the cut, so a shortened description has
// 1501.
constexpr std::size_t kDescriptionChars = 1500;

json keywords_args(const json& product, const std::string& country, const std::string& device) {
  return {{"product", member(product, "id")}, {"country", country}, {"platform", device}};
}

// The tracked row of the "keyword" argument in the app's table of one country and device.
std::expected<json, std::string> tracked_keyword(const EngineCall& call, const json& args,
                                                 const json& product) {
  // The engine is asked before `keyword` is read, so an engine error is reported ahead of a
  // missing keyword.
  QUORVIX_TRY_LET(answer, call("keywords", keywords_args(product, tool_country(args, product),
                                                         tool_device(args))));
  QUORVIX_TRY_LET(keyword, tool_text(args, "keyword"));
  // One keyword goes in, so the first row is its row. front() relies on tracked_rows failing
  // instead of returning an empty list.
  QUORVIX_TRY_LET(rows, tracked_rows(answer, {keyword}));
  return rows.front();
}

// Absent details come out as null, even when `info` itself is missing, because member() of null is
// null again. Screenshots are reduced to their count, 0 when there is no list.
json page_side(const json& page) {
  const json& info = member(page, "info");
  const json& shots = member(info, "screenshots");
  return {{"name", member(info, "name")},
          {"subtitle_or_short_description", member(info, "subtitle")},
          {"description", clip_text(member(info, "description"), kDescriptionChars)},
          {"rating", member(info, "rating")},
          {"ratings", member(info, "ratings")},
          {"installs", member(info, "installs")},
          {"updated", member(info, "updated")},
          {"screenshots", shots.is_array() ? shots.size() : 0}};
}

// `other` has to be in byte order, as page_words returns it, or the binary search would report
// words that it does hold. The result keeps the order of `words`: {"notes", "pro"} against
// {"notes", "plan"} gives ["pro"].
json words_missing_from(const std::vector<std::string>& words,
                        const std::vector<std::string>& other) {
  json out = json::array();
  for (const std::string& word : words) {
    if (!std::ranges::binary_search(other, word)) out.push_back(word);
  }
  return out;
}

}  // namespace

// The space between name and subtitle keeps the last word of one apart from the first word of the
// other. The set gives the byte order that words_missing_from needs and drops repeats: "Run Log:
// Pro" with the subtitle "A run log" gives log, pro, run, as "a" is too short.
std::vector<std::string> page_words(const json& page) {
  const json& info = member(page, "info");
  std::string text = text_of(info, "name") + " " + text_of(info, "subtitle");
  // Full lower-casing turns U+0130 into "i" and a combining dot; the plain "i" is wanted.
  std::string plain;
  // next_code_point moves `pos` past the character it returns, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = core::next_code_point(text, pos);
    core::append_utf8(plain, c == U'\u0130' ? U'i' : c);
  }
  const std::string lower = core::unicode_lower(plain);
  std::set<std::string> words;
  std::string word;
  std::size_t chars = 0;
  // Closes the current word. Its length is counted in `chars` because word.size() counts bytes: a
  // lone "é" takes two bytes in UTF-8 and would pass as a word of two characters.
  auto flush = [&] {
    if (chars >= 2) words.insert(word);
    word.clear();
    chars = 0;
  };
  for (std::size_t pos = 0; pos < lower.size();) {
    char32_t c = core::next_code_point(lower, pos);
    // A plain apostrophe stays inside a word, so "don't" is one word, while an underscore
    // separates: "to_do" gives "to" and "do".
    if (c == U'\'' || (c != U'_' && core::is_word_char(c))) {
      core::append_utf8(word, c);
      ++chars;
    } else {
      flush();
    }
  }
  // The text may end inside a word, which no separator has closed yet.
  flush();
  return {words.begin(), words.end()};
}

// The user's side of the comparison is the App Store id, so an app with only a Google Play page is
// refused before the "shared" call. The other side comes from tool_target, which prefers the App
// Store page and falls back to Google Play.
ToolResult competitor_keywords(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(subject, tool_target(args, product));
  const json& mine = member(member(product, "ios"), "id");
  if (mine.is_null()) {
    return std::unexpected(
        std::string("This app is not in the App Store yet, so there are no ranks to compare."));
  }
  const std::string country = tool_country(args, product);
  QUORVIX_TRY_LET(answer, call("shared", {{"product", member(product, "id")},
                                          {"mine", mine},
                                          {"theirs", member(subject.store_app, "id")},
                                          {"country", country}}));
  json rows = json::array();
  // An answer that is not a list gives an empty page and no error.
  if (answer.is_array()) {
    for (const json& row : answer) {
      json shaped = json::object();
      shaped["keyword"] = member(row, "text");
      shaped["country"] = member(row, "country");
      shaped["yours"] = place_value(member(row, "mine"));
      // This column is keyed by the target's display name, so the key differs from one competitor
      // to the next.
      shaped[subject.name] = place_value(member(row, "theirs"));
      shaped["tracked"] = member(row, "tracked");
      shaped["popularity"] = known_value(member(row, "popularity"));
      shaped["difficulty"] = member(row, "difficulty");
      rows.push_back(std::move(shaped));
    }
  }
  // Paging comes after shaping, so `total` counts the whole list and not just the rows returned.
  return page_rows(args, rows);
}

// Needs no app, so the library goes unused. Without a `countries` argument the engine receives an
// empty list.
ToolResult compare_countries(const EngineCall& call, const json& args, const json&) {
  std::vector<std::string> countries = tool_texts(args, "countries");
  if (countries.size() > kMostCountries) countries.resize(kMostCountries);
  QUORVIX_TRY_LET(keyword, tool_text(args, "keyword"));
  QUORVIX_TRY_LET(
      answer, call("compare",
                   {{"text", keyword}, {"countries", countries}, {"platform", tool_device(args)}}));
  json rows = json::array();
  if (answer.is_array()) {
    for (const json& row : answer) {
      const json& detail = member(row, "detail");
      // A country without an answer has a null `detail`. Its figures are then null, and
      // top_apps_json is handed null as well.
      const bool none = detail.is_null();
      rows.push_back({{"country", member(row, "country")},
                      {"in_the_queue", member(row, "waiting")},
                      {"popularity", none ? json() : known_value(member(detail, "popularity"))},
                      {"difficulty", none ? json() : member(member(detail, "difficulty"), "value")},
                      {"results", none ? json() : member(detail, "total")},
                      {"top_apps", top_apps_json(member(detail, "top"), kCountryTopApps)}});
    }
  }
  return json{{"countries", std::move(rows)}};
}

// The country and device arguments choose which tracked row supplies the `queryId`; the list of
// countries then comes out of that one detail answer.
ToolResult keyword_countries(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(row, tracked_keyword(call, args, product));
  QUORVIX_TRY_LET(detail, call("keyword.detail", {{"query", member(row, "queryId")},
                                                  {"product", member(product, "id")}}));
  json countries = json::array();
  // `rank` is an object with a state here, hence shown_rank; competitor_keywords gets plain
  // numbers and uses place_value.
  for (const json& entry : list_member(detail, "countries")) {
    countries.push_back({{"country", member(entry, "country")},
                         {"rank", shown_rank(member(entry, "rank"))},
                         {"popularity", known_value(member(entry, "popularity"))},
                         {"difficulty", member(entry, "difficulty")}});
  }
  return json{{"keyword", member(detail, "text")},
              {"country", member(detail, "country")},
              {"checked", member(detail, "checkedAt")},
              {"results", member(detail, "total")},
              {"top_apps", top_apps_json(member(detail, "top"), kKeywordTopApps)},
              {"countries", std::move(countries)}};
}

ToolResult keyword_on_day(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(row, tracked_keyword(call, args, product));
  QUORVIX_TRY_LET(day, tool_text(args, "day"));
  QUORVIX_TRY_LET(answer, call("keyword.day", {{"query", member(row, "queryId")}, {"day", day}}));
  const json& apps = list_member(answer, "apps");
  // No apps counts as no answer for that day, and the error names the tool that shows which days
  // were checked. dump() puts the keyword in quotes.
  if (apps.empty()) {
    return std::unexpected(fmt::format(
        "Quorvix has no answer for {} on {}. Use keyword_history to see the checked days.",
        member(row, "text").dump(), day));
  }
  json shown = json::array();
  for (const json& app : apps) {
    // The size is read before this app is added, so the first one gets rank 1. Ranks follow the
    // order of the engine's list.
    shown.push_back({{"rank", shown.size() + 1},
                     {"name", member(app, "name")},
                     {"developer", member(app, "developer")}});
  }
  return json{{"keyword", member(row, "text")},
              {"day", member(answer, "day")},
              {"results", member(answer, "total")},
              {"apps", std::move(shown)}};
}

// With a `competitor` both pages are the competitor's, but the default country is still taken from
// the user's app, since tool_country reads `product` and not `target`.
ToolResult compare_stores(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(target, rival_or_app(args, product, ""));
  const json& ios = member(target, "ios");
  const json& play = member(target, "play");
  // Both links are required before either page is asked for.
  if (ios.is_null() || play.is_null()) {
    return std::unexpected(fmt::format(
        "{} needs both an App Store and a Google Play page. Link the missing one with link_store.",
        member(target, "name").dump()));
  }
  const std::string country = tool_country(args, product);
  QUORVIX_TRY_LET(apple, call("page", {{"app", member(ios, "id")}, {"country", country}}));
  QUORVIX_TRY_LET(google, call("page", {{"app", member(play, "id")}, {"country", country}}));
  const std::vector<std::string> a = page_words(apple);
  const std::vector<std::string> g = page_words(google);
  return json{{"app", member(target, "name")},
              {"country", country},
              {"app_store", page_side(apple)},
              {"google_play", page_side(google)},
              {"words_only_in_app_store", words_missing_from(a, g)},
              {"words_only_in_google_play", words_missing_from(g, a)}};
}

}  // namespace quorvix::mcp
