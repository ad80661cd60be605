/*
 * Serves app search, top charts and their movers, popular searches, keyword starters, the state of
 * the checks and CSV export. Each run sends at most one request to the engine, apart from
 * check_status, which sends two. Long lists are mostly cut here while they are reshaped, but some
 * answers are passed on whole. A chart or list that isn't there becomes an error whose text says
 * why, or when to ask again, instead of an empty result.
 */
#include "mcp/tools/search_tools.h"

#include <fmt/format.h>

#include "core/norm.h"
#include "core/try.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

using nlohmann::json;

namespace {

constexpr std::size_t kFoundApps = 25;
constexpr std::size_t kFailedShown = 50;
constexpr std::string_view kPlayDetails = "https://play.google.com/store/apps/details?id=";
constexpr std::string_view kMoversNote =
    "Places on the first and the last day read; null means not in the top list that day. "
    "released is the day Apple gives for the app's first release.";

// The ranges are written out so that the result doesn't depend on the locale and bytes of letters
// outside ASCII fail. An empty part fails too, which rules out two dots in a row.
bool package_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

json chart_app_row(const json& entry) {
  const json& app = member(entry, "app");
  return {{"place", member(entry, "rank")},
          {"name", member(app, "name")},
          {"developer", member(app, "developer")},
          {"app_store_id", member(app, "key")},
          {"ratings", member(entry, "ratings")}};
}

// The key picks one of four lists of the same shape: up, down, new or gone. The limit holds for
// each list, so 25 allows up to 100 movers in one answer.
json mover_rows(const json& entry, std::string_view key, std::int64_t limit) {
  json out = json::array();
  for (const json& mover : list_member(entry, key)) {
    // The cast avoids comparing signed with unsigned. Testing for equality is enough because out
    // grows by one from 0, as long as limit isn't negative.
    if (static_cast<std::int64_t>(out.size()) == limit) break;
    const json& app = member(mover, "app");
    out.push_back({{"name", member(app, "name")},
                   {"developer", member(app, "developer")},
                   {"app_store_id", member(app, "key")},
                   {"now", member(mover, "now")},
                   {"before", member(mover, "before")},
                   {"released", member(mover, "released")}});
  }
  return out;
}

}  // namespace

// Accepts names such as com.example.notes, which has 3 parts. A plain word such as notes has only
// 1 and is left to be searched as text.
bool play_package_name(std::string_view text) {
  if (text.find(' ') != std::string_view::npos || text.find("://") != std::string_view::npos) {
    return false;
  }
  std::size_t parts = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    // The last part has no dot after it, so npos makes substr run to the end. After a closing dot,
    // start equals the text's size, which substr allows; the part is then empty and the name is
    // refused.
    if (!package_part(text.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 2;
}

ToolResult search_apps(const EngineCall& call, const json& args, const json&) {
  QUORVIX_TRY_LET(text, tool_text(args, "text"));
  // A package name is turned into the address of its Google Play page before it is sent, while
  // other text goes as it was given.
  if (play_package_name(text)) text = std::string(kPlayDetails) + text;
  QUORVIX_TRY_LET(
      answer,
      call("find", {{"text", text}, {"country", opt_text_json(tool_lower_opt(args, "country"))}}));
  json apps = json::array();
  if (answer.is_array()) {
    for (const json& found : answer) {
      // The request carries no limit, so the list is cut here, in the engine's order.
      if (apps.size() == kFoundApps) break;
      const json& app = member(found, "app");
      const json& info = member(found, "info");
      apps.push_back({{"found", member(app, "id")},
                      {"name", member(app, "name")},
                      {"developer", member(app, "developer")},
                      {"store", member(app, "store")},
                      {"category", member(app, "category")},
                      {"rating", member(info, "rating")},
                      {"ratings", member(info, "ratings")},
                      {"already_here", member(found, "mine")}});
    }
  }
  return json{{"apps", std::move(apps)}};
}

ToolResult top_charts(const EngineCall& call, const json& args, const json&) {
  QUORVIX_TRY_LET(given, tool_text(args, "country"));
  const std::string country = core::unicode_lower(given);
  const std::string kind = tool_text_opt(args, "kind").value_or("free");
  const std::string category = tool_text_opt(args, "category").value_or("36");
  // Movers need a JSON true; anything else, or nothing, gives the current list.
  if (member(args, "movers") != true) {
    QUORVIX_TRY_LET(answer, call("charts", {{"country", country}, {"category", category}}));
    // The kind serves as a key into the answer, so a word the engine doesn't use reads as null and
    // ends in an error below.
    const json& list = member(answer, kind);
    if (list.is_null()) {
      // Tells a list that is still being read, where asking again helps, from one that Apple
      // doesn't give.
      if (member(answer, "waiting") == true) {
        return std::unexpected(
            std::string("The list is being read now. Ask again in a few seconds."));
      }
      return std::unexpected(
          fmt::format("Apple gives no {} list for this category in {}.", kind, country));
    }
    const std::int64_t limit = limit_within(args, 100, 200);
    json apps = json::array();
    for (const json& entry : list_member(list, "apps")) {
      // The charts request doesn't include the limit, so the cut is made here: 100 apps unless
      // told, 200 at most.
      if (static_cast<std::int64_t>(apps.size()) == limit) break;
      apps.push_back(chart_app_row(entry));
    }
    return json{{"country", country},
                {"kind", kind},
                {"category", member(list, "category")},
                {"read_at", member(list, "at")},
                {"median_ratings", member(list, "median")},
                {"apps", std::move(apps)}};
  }
  // The answer covers more than one kind, so the wanted one is picked out below. The error text
  // speaks of the last week and would have to change along with the 7 days.
  QUORVIX_TRY_LET(
      answer, call("charts.movers", {{"country", country}, {"category", category}, {"days", 7}}));
  // Stays an empty object when no item has this kind. Its "from" then reads as null and its
  // daysRead as 0, so the error below covers that case as well as too few days read.
  json entry = json::object();
  if (answer.is_array()) {
    for (const json& item : answer) {
      if (member(item, "kind") == kind) {
        entry = item;
        break;
      }
    }
  }
  if (member(entry, "from").is_null()) {
    return std::unexpected(fmt::format(
        "Quorvix has read this list on {} day(s) in the last week. It needs two different days; "
        "open it again tomorrow.",
        whole_number(member(entry, "daysRead")).value_or(0)));
  }
  const std::int64_t limit = limit_within(args, 25, 100);
  return json{{"country", country},
              {"kind", kind},
              {"from", member(entry, "from")},
              {"to", member(entry, "to")},
              {"days_read", member(entry, "daysRead")},
              {"climbed", mover_rows(entry, "up", limit)},
              {"fell", mover_rows(entry, "down", limit)},
              {"came_in", mover_rows(entry, "new", limit)},
              {"left", mover_rows(entry, "gone", limit)},
              {"note", kMoversNote}};
}

ToolResult popular_searches(const EngineCall& call, const json& args, const json&) {
  QUORVIX_TRY_LET(given, tool_text(args, "country"));
  // Unlike the country in search_apps, this one is required. A missing "like" is sent as empty
  // text, not as null.
  QUORVIX_TRY_LET(answer, call("popular", {{"country", core::unicode_lower(given)},
                                           {"like", tool_text_opt(args, "like").value_or("")},
                                           {"limit", limit_within(args, 100, 500)}}));
  // The week shows whether a list exists. With a week the answer is passed on unchanged, even if
  // it has no rows.
  if (member(answer, "week").is_null()) {
    return std::unexpected(std::string(
        "Quorvix has no Apple Ads list for this country, so there is no popularity to show."));
  }
  return answer;
}

ToolResult keyword_starters(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  QUORVIX_TRY_LET(answer, call("starters", {{"product", member(product, "id")}}));
  return json{{"app", member(product, "name")}, {"starters", std::move(answer)}};
}

ToolResult check_status(const EngineCall& call, const json&, const json&) {
  // Both requests must succeed, since an error in either ends the tool.
  QUORVIX_TRY_LET(status, call("status", json()));
  QUORVIX_TRY_LET(failed, call("checks.failed", json()));
  json searches = json::array();
  if (failed.is_array()) {
    for (const json& row : failed) {
      // The list stops at 50, while "failed" in the answer is the engine's own count, so it can be
      // higher than the number of searches shown.
      if (searches.size() == kFailedShown) break;
      searches.push_back({{"keyword", member(row, "text")},
                          {"country", member(row, "country")},
                          {"reason", member(row, "reason")},
                          {"old_rank_kept", member(row, "hasOld")}});
    }
  }
  const json& progress = member(status, "progress");
  return json{{"checking", member(progress, "running")}, {"done", member(progress, "done")},
              {"total", member(progress, "total")},      {"failed", member(progress, "failed")},
              {"seconds_left", member(status, "left")},  {"paused", member(status, "paused")},
              {"online", member(status, "online")},      {"failed_searches", std::move(searches)}};
}

ToolResult export_csv(const EngineCall& call, const json& args, const json& library) {
  QUORVIX_TRY_LET(product, tool_app(args, library));
  const std::string country = tool_country(args, product);
  QUORVIX_TRY_LET(what, tool_text(args, "what"));
  // Shared by the keywords and competitors exports. The history export is sent the product alone,
  // so country and platform have no effect on it.
  const json table_args = {
      {"product", member(product, "id")}, {"country", country}, {"platform", tool_device(args)}};
  // No request goes out until the word matches one of the three, and the engine's answer is then
  // returned as it is.
  if (what == "keywords") return call("export.keywords", table_args);
  if (what == "history") return call("export.history", {{"product", member(product, "id")}});
  if (what == "competitors") return call("export.rivals", table_args);
  return std::unexpected(fmt::format("`what` is keywords, history or competitors, not {}.", what));
}

}  // namespace quorvix::mcp
