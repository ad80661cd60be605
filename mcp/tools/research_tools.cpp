/*
 * Shapes the results of keyword research: the facts and top apps of one phrase, suggestions that
 * follow from a start, and the keywords found for an app. The first two work from free text and
 * ignore the library. ranked_keywords finds its app first, then filters the rows, converts them
 * and cuts a page. Its rows hold places without app names, so the names are read once from the
 * answer and matched to the places by position.
 */
#include "mcp/tools/research_tools.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/try.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kTopApps = 25;

// Name i belongs to place i of every row, so an app is never skipped here, whatever its name
// holds; a gap would shift the later ranks to the wrong apps.
std::vector<std::string> app_names(const json& answer) {
  std::vector<std::string> names;
  for (const json& app : list_member(answer, "apps")) names.push_back(text_of(app, "name"));
  return names;
}

// Without a filter every row passes. With one, a single matching reason is enough, so a row with
// two reasons is found under either.
bool passes_why(const json& row, const std::optional<std::string>& why) {
  if (!why) return true;
  return std::ranges::any_of(list_member(row, "why"), [&](const json& kind) {
    // The type is tested first because get_ref throws when the value isn't a string.
    return kind.is_string() && kind.get_ref<const std::string&>() == *why;
  });
}

json discover_row_json(const json& row, const std::vector<std::string>& names) {
  const json& places = list_member(row, "places");
  std::vector<std::pair<std::string, json>> pairs;
  // Stops at the shorter list: 3 names and 2 places give 2 ranks, with no read past the end.
  for (std::size_t i = 0; i < names.size() && i < places.size(); ++i) {
    pairs.emplace_back(names[i], place_value(places[i]));
  }
  // The sort must be stable: it leaves equal names in the answer's order, which decides the one
  // written last. With "Memo" at place 4 and again at place 9, ranks holds 9.
  std::ranges::stable_sort(pairs, {}, &std::pair<std::string, json>::first);
  json ranks = json::object();
  // The later of two apps with one name stands.
  for (auto& [name, place] : pairs) ranks[name] = std::move(place);
  return {{"keyword", member(row, "text")},
          {"why", member(row, "why")},
          {"popularity", known_value(member(row, "popularity"))},
          {"difficulty", member(row, "difficulty")},
          {"ranks", std::move(ranks)}};
}

}  // namespace

json top_apps_json(const json& rows, std::size_t n) {
  json out = json::array();
  if (!rows.is_array()) return out;
  for (const json& entry : rows) {
    // Tested before a row is added, so an n of 0 gives an empty list.
    if (out.size() == n) break;
    const json& app = member(entry, "app");
    out.push_back({{"rank", member(entry, "rank")},
                   {"name", member(app, "name")},
                   {"developer", member(app, "developer")},
                   {"rating", member(entry, "rating")},
                   {"ratings", member(entry, "ratings")},
                   {"keyword_in_name", member(entry, "inName")}});
  }
  return out;
}

ToolResult research_keyword(const EngineCall& call, const json& args, const json&) {
  QUORVIX_TRY_LET(keyword, tool_text(args, "keyword"));
  // The keyword is moved into the request and can't be used again below; the answer shows the text
  // from the engine's detail.
  QUORVIX_TRY_LET(answer,
                  call("research", {{"text", std::move(keyword)},
                                    {"country", opt_text_json(tool_lower_opt(args, "country"))},
                                    {"platform", tool_device(args)}}));
  const json& detail = member(answer, "detail");
  // Difficulty is an object here and only its value is shown, while discover_row_json passes on
  // the field as it comes.
  return json{{"keyword", member(detail, "text")},
              {"country", member(detail, "country")},
              {"popularity", known_value(member(detail, "popularity"))},
              {"difficulty", member(member(detail, "difficulty"), "value")},
              {"results", member(detail, "total")},
              {"top_apps", top_apps_json(member(detail, "top"), kTopApps)},
              {"suggestions", member(answer, "suggestions")}};
}

ToolResult suggest_keywords(const EngineCall& call, const json& args, const json&) {
  QUORVIX_TRY_LET(start, tool_text(args, "start"));
  QUORVIX_TRY_LET(answer,
                  call("hints", {{"text", std::move(start)},
                                 {"country", opt_text_json(tool_lower_opt(args, "country"))}}));
  // The engine's answer goes out unchanged under one key, whatever its shape.
  return json{{"suggestions", std::move(answer)}};
}

ToolResult ranked_keywords(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(answer, call("discover", {{"product", member(product, "id")},
                                            {"country", tool_country(args, product)}}));
  const std::vector<std::string> names = app_names(answer);
  const std::optional<std::string> why = tool_text_opt(args, "why");
  json rows = json::array();
  // Filtering comes before paging, so a page is cut from the matching rows and not from the full
  // list.
  for (const json& row : list_member(answer, "rows")) {
    if (passes_why(row, why)) rows.push_back(discover_row_json(row, names));
  }
  json page = page_rows(args, rows);
  // Set after page_rows because that call makes the object that is returned.
  page["still_reading"] = member(answer, "reading");
  return page;
}

}  // namespace quorvix::mcp
