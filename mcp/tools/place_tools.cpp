/*
 * Answers where apps stand: Google Play ranks per keyword, chart places per country, counts of
 * ranks per app, and a list of dated events. Each tool finds its app, asks the engine and renames
 * the fields of the rows, except rank_spread, which is about no single app and uses the library
 * only for names. play_ranks makes two requests and joins them by query id. Three of the answers
 * carry a fixed note that tells the reader how to take a null or a count.
 */
#include "mcp/tools/place_tools.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::string_view kPlayNote =
    "rank null with a checked time means not in the first 30; null checked means not looked "
    "yet. Google gives no results past 30.";
constexpr std::string_view kChartNote =
    "null means not in the chart or not checked; change is places since the start of the "
    "period.";
constexpr std::string_view kSpreadNote =
    "Apps in a store only; ideas have no ranks. Counts are keyword and country pairs at the "
    "last check.";

// True when no row has a check time. all_of is true for an empty array, so having no rows also
// counts as nothing checked.
bool nothing_checked(const json& rows) {
  if (!rows.is_array()) return true;
  return std::ranges::all_of(rows, [](const json& row) { return member(row, "at").is_null(); });
}

}  // namespace

ToolResult play_ranks(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  // The subject may be a rival, but the keywords and the country still come from the product.
  QUORVIX_TRY_LET(subject, rival_or_app(args, product, ""));
  const json& play = member(subject, "play");
  // Tested before the two engine requests, so an app with no Play entry costs none.
  if (play.is_null()) {
    // dump() prints the name as JSON, in quotes, and a missing name as null.
    return std::unexpected(fmt::format("{} has no Google Play page. Link it with link_store.",
                                       member(subject, "name").dump()));
  }
  const std::string country = tool_country(args, product);
  // Rows of play.ranks are matched to keywords by query id alone, so the texts are read first,
  // from the iphone table.
  QUORVIX_TRY_LET(keywords, call("keywords", {{"product", member(product, "id")},
                                              {"country", country},
                                              {"platform", "iphone"}}));
  // Maps query id to keyword text, for example 7 to "photo editor". Rows without a whole number id
  // are passed over, and if two rows share an id the later text stands.
  std::map<std::int64_t, json> texts;
  for (const json& row : list_member(keywords, "rows")) {
    if (auto query = whole_number(member(row, "queryId"))) texts[*query] = member(row, "text");
  }
  // The app sent here is the id of the Play entry, not of the subject that holds it.
  QUORVIX_TRY_LET(answer, call("play.ranks", {{"product", member(product, "id")},
                                              {"country", country},
                                              {"app", member(play, "id")}}));
  const json& rows = member(answer, "rows");
  // Being off isn't enough for an error: a single row with a check time lets the ranks through. A
  // missing "on" is null, which doesn't equal false, so it doesn't stop the tool either.
  if (member(answer, "on") == false && nothing_checked(rows)) {
    return std::unexpected(
        std::string("Google Play ranks are off. The user can turn them on in Settings, Checking; "
                    "it asks for their permission."));
  }
  json shown = json::array();
  for (const json& row : list_member(answer, "rows")) {
    // Stays null when the row's id is missing or has no text in the map, so the rank is still
    // shown.
    json keyword;
    if (auto query = whole_number(member(row, "queryId"))) {
      if (auto it = texts.find(*query); it != texts.end()) keyword = it->second;
    }
    shown.push_back({{"keyword", std::move(keyword)},
                     {"rank", member(row, "rank")},
                     {"before", member(row, "before")},
                     {"checked", member(row, "at")},
                     {"failed", member(row, "failure")}});
  }
  return json{{"app", member(subject, "name")},
              {"country", country},
              {"keywords", std::move(shown)},
              {"note", kPlayNote}};
}

ToolResult chart_positions(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(subject, tool_target(args, product));
  const std::string country = tool_country(args, product);
  // The countries are the product's, not the target's. The period is 30 days unless told, within 2
  // to 365.
  QUORVIX_TRY_LET(answer, call("app.charts", {{"app", member(subject.store_app, "id")},
                                              {"countries", member(product, "countries")},
                                              {"country", country},
                                              {"days", days_within(args, 30, 2, 365)}}));
  // Only a null answer is an error. An answer without country rows gives an empty list.
  if (answer.is_null()) return std::unexpected(subject.name + " has no chart places yet.");
  json countries = json::array();
  for (const json& row : list_member(answer, "countries")) {
    countries.push_back({{"country", member(row, "country")},
                         {"free", member(row, "free")},
                         {"free_change", member(row, "freeChange")},
                         {"paid", member(row, "paid")},
                         {"paid_change", member(row, "paidChange")},
                         {"grossing", member(row, "grossing")},
                         {"grossing_change", member(row, "grossingChange")},
                         {"checked", member(row, "checked")}});
  }
  return json{{"app", subject.name},
              {"category", member(answer, "categoryName")},
              {"countries", std::move(countries)},
              {"note", kChartNote}};
}

ToolResult rank_spread(const EngineCall& call, const json& args, const json& library) {
  // No app is found here, so there is no product whose country could fill in, and a missing one
  // goes to the engine as null.
  QUORVIX_TRY_LET(answer,
                  call("spread", {{"country", opt_text_json(tool_text_opt(args, "country"))},
                                  {"platform", tool_device(args)}}));
  json apps = json::array();
  if (answer.is_array()) {
    for (const json& row : answer) {
      // Rows name their app by productId only. If the library has no such product the name stays
      // null, and the counts are still shown.
      json name;
      if (auto id = whole_number(member(row, "productId"))) {
        if (auto product = find_by_id(member(library, "products"), *id)) {
          name = member(*product, "name");
        }
      }
      // The new keys spell out the range of each count: a pair at place 7 belongs under
      // places_2_to_10, which is filled from "top".
      apps.push_back({{"app", std::move(name)},
                      {"keywords", member(row, "keywords")},
                      {"countries", member(row, "countries")},
                      {"at_1", member(row, "first")},
                      {"places_2_to_10", member(row, "top")},
                      {"below_10", member(row, "ranked")},
                      {"not_in_results", member(row, "out")},
                      {"not_checked", member(row, "waiting")}});
    }
  }
  return json{{"apps", std::move(apps)}, {"note", kSpreadNote}};
}

ToolResult app_timeline(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(subject, tool_target(args, product));
  // The period here is 7 days unless told, and may be as short as 1, unlike the 30 and 2 of
  // chart_positions.
  QUORVIX_TRY_LET(answer, call("happenings", {{"product", member(product, "id")},
                                              {"app", member(subject.store_app, "id")},
                                              {"countries", member(product, "countries")},
                                              {"days", days_within(args, 7, 1, 365)}}));
  json events = json::array();
  if (answer.is_array()) {
    for (const json& event : answer) {
      // "about" is read from the event's own app, not from the subject.
      events.push_back({{"day", member(event, "day")},
                        {"kind", member(event, "kind")},
                        {"text", member(event, "text")},
                        {"about", member(member(event, "app"), "name")},
                        {"country", member(event, "country")}});
    }
  }
  return json{{"app", subject.name}, {"events", std::move(events)}};
}

}  // namespace quorvix::mcp
