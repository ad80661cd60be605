/*
 * Turns the engine's answers about store pages into smaller JSON for three tools. store_page and
 * similar_apps send the same request through one helper and differ only in how they reshape each
 * row, while page_changes asks about one app's changes. Steps that can fail sit in
 * QUORVIX_TRY_LET, which hands the error straight back, so no request is sent when the app can't
 * be found.
 */
#include "mcp/tools/page_tools.h"

#include <algorithm>

#include "core/try.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kDescriptionChars = 1500;
constexpr std::size_t kWhatsNewChars = 500;
constexpr std::size_t kChangeChars = 600;
constexpr std::int64_t kDefaultChanges = 100;
constexpr std::int64_t kMostChanges = 500;

// The app and its competitors side by side, in the product's first country unless told.
ToolResult sides(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  return call("sides",
              {{"country", tool_country(args, product)}, {"product", member(product, "id")}});
}

// The page's texts and numbers sit under page.info, while ahead, rivalId and ratingsMonth belong
// to the row itself.
json page_row_json(const json& row) {
  const json& info = member(member(row, "page"), "info");
  // Only its length is shown: a list of 6 screenshots becomes 6, and anything that isn't an array
  // becomes 0.
  const json& screenshots = member(info, "screenshots");
  return {{"ahead_of_you_on", member(row, "ahead")},
          {"app", member(member(row, "app"), "name")},
          {"competitor", member(row, "rivalId")},
          {"description", clip_text(member(info, "description"), kDescriptionChars)},
          {"languages", member(info, "languages")},
          {"new_ratings_30_days", member(row, "ratingsMonth")},
          {"price", member(info, "price")},
          {"rating", member(info, "rating")},
          {"ratings", member(info, "ratings")},
          {"screenshots", screenshots.is_array() ? screenshots.size() : 0},
          {"subtitle", member(info, "subtitle")},
          {"updated", member(info, "updated")},
          {"version", member(info, "version")},
          {"whats_new", clip_text(member(info, "whatsNew"), kWhatsNewChars)}};
}

// Keeps just the developer and name of each similar app. A row with no similar apps still gives an
// empty array, not null.
json similar_row_json(const json& row) {
  json similar = json::array();
  for (const json& app : list_member(member(row, "page"), "similar")) {
    similar.push_back({{"developer", member(app, "developer")}, {"name", member(app, "name")}});
  }
  return {{"app", member(member(row, "app"), "name")}, {"similar", std::move(similar)}};
}

}  // namespace

ToolResult store_page(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(answer, sides(call, args, library));
  json pages = json::array();
  // An answer that isn't an array, such as null, gives an empty list of pages and no error.
  if (answer.is_array()) {
    for (const json& row : answer) pages.push_back(page_row_json(row));
  }
  return json{{"pages", std::move(pages)}};
}

ToolResult similar_apps(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(answer, sides(call, args, library));
  json next_to = json::array();
  if (answer.is_array()) {
    for (const json& row : answer) next_to.push_back(similar_row_json(row));
  }
  return json{{"next_to", std::move(next_to)}};
}

ToolResult page_changes(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  // The target is chosen within the product, so the product must be found first.
  QUORVIX_TRY_LET(target, tool_target(args, product));
  QUORVIX_TRY_LET(
      answer, call("page.changes", {{"app", member(target.store_app, "id")},
                                    {"limit", limit_within(args, kDefaultChanges, kMostChanges)}}));
  json changes = json::array();
  if (answer.is_array()) {
    // Rows stay in the engine's order and aren't counted here, because the limit went out with the
    // request.
    for (const json& change : answer) {
      changes.push_back({{"after", clip_text(member(change, "after"), kChangeChars)},
                         {"before", clip_text(member(change, "before"), kChangeChars)},
                         {"country", member(change, "country")},
                         {"day", member(change, "day")},
                         {"what", member(change, "what")}});
    }
  }
  return json{{"app", target.name}, {"changes", std::move(changes)}};
}

}  // namespace quorvix::mcp
