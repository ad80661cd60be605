#include "mcp/tools/catalogue.h"

#include <array>

#include "mcp/tools/frame.h"
#include "mcp/tools/keyword_tools.h"
#include "mcp/tools/tool_rows.h"

namespace quorvix::mcp {

namespace {

using nlohmann::json;

constexpr std::string_view kAppId = "id from list_apps";
constexpr std::string_view kCountryOrFirst =
    "two letter country code; the first country of the app when left out";
constexpr std::string_view kDevice = "iphone when left out";

constexpr std::array<std::string_view, 1> kLibrary = {"library"};
constexpr std::array<std::string_view, 2> kOverviewMethods = {"library", "overview"};
constexpr std::array<std::string_view, 2> kKeywordsMethods = {"library", "keywords"};
constexpr std::array<std::string_view, 3> kHistoryMethods = {"library", "keywords",
                                                             "keyword.history"};

constexpr std::array kOverviewParams = {
    ToolParam{"app?", "int", "one app; all apps when left out"},
    ToolParam{"days?", "int", "how far back, 7 when left out"},
};
constexpr std::array kKeywordsParams = {
    ToolParam{"app", "int", kAppId},
    ToolParam{"country?", "text", kCountryOrFirst},
    ToolParam{"device?", "iphone|ipad|mac", kDevice},
    ToolParam{"tag?", "text", "only keywords with this tag"},
    ToolParam{"limit?", "int", "most rows to return, 100 when left out, at most 500"},
    ToolParam{"offset?", "int", "rows to skip, for the next page"},
};
constexpr std::array kHistoryParams = {
    ToolParam{"app", "int", kAppId},
    ToolParam{"keyword", "text", "a keyword the app tracks"},
    ToolParam{"country?", "text", kCountryOrFirst},
    ToolParam{"device?", "iphone|ipad|mac", kDevice},
    ToolParam{"days?", "int", "90 when left out"},
};

constexpr std::array kTools = {
    Tool{"list_apps",
         "List apps",
         "The user's apps and ideas with their countries, competitors and ids.",
         {},
         ToolLevel::Read,
         kLibrary,
         run_tool<list_apps>},
    Tool{"get_overview", "What moved",
         "Keywords that went up, down, into or out of the top 10, and what competitors "
         "changed.",
         kOverviewParams, ToolLevel::Read, kOverviewMethods, run_tool<get_overview>},
    Tool{"list_keywords", "List keywords",
         "The tracked keywords of an app in one country: popularity, difficulty, rank, change, "
         "tags, note and the first five apps.",
         kKeywordsParams, ToolLevel::Read, kKeywordsMethods, run_tool<list_keywords>},
    Tool{"keyword_history", "Rank history",
         "Daily ranks of one tracked keyword for the app and its competitors, with releases "
         "and notes on their days. null means not checked that day.",
         kHistoryParams, ToolLevel::Read, kHistoryMethods, run_tool<keyword_history>},
    rows::kCompetitorKeywords,
    rows::kCompareCountries,
    rows::kSearchApps,
    rows::kCompareStores,
    rows::kPlayRanks,
    rows::kChartPositions,
    rows::kKeywordCountries,
    rows::kKeywordOnDay,
    rows::kRankSpread,
    rows::kAppTimeline,
    rows::kFollowDeveloper,
    rows::kLinkStore,
    rows::kAddCountries,
    rows::kAddReviewTopic,
    rows::kRemoveCountry,
    rows::kTopCharts,
    rows::kPopularSearches,
    rows::kKeywordStarters,
    rows::kCheckStatus,
    rows::kExportCsv,
    rows::kCopyKeywords,
    rows::kRenameApp,
    rows::kPauseApp,
    rows::kReadReviews,
    rows::kCheckEverything,
    rows::kRemoveCompetitor,
    rows::kRemoveReviewTopic,
    rows::kGetDraft,
    rows::kAddApp,
    rows::kAddKeywords,
    rows::kRefreshRankings,
    rows::kSetNote,
    rows::kManageTags,
    rows::kTranslateKeywords,
    rows::kSaveDraft,
    rows::kRemoveKeywords,
};

constexpr std::array<std::string_view, 3> kLevelLabels = {
    "Read your apps, keywords and history",
    "Add and change",
    "Remove",
};

constexpr std::array<std::string_view, 3> kOpenWorldTools = {"search_apps", "research_keyword",
                                                             "suggest_keywords"};

json kind_schema(std::string_view kind) {
  if (kind == "int") return {{"type", "integer"}};
  if (kind == "text") return {{"type", "string"}};
  if (kind == "bool") return {{"type", "boolean"}};
  if (kind == "texts") return {{"type", "array"}, {"items", {{"type", "string"}}}};
  if (kind == "ints") return {{"type", "array"}, {"items", {{"type", "integer"}}}};
  if (kind == "map") return {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  json choices = json::array();
  for (std::size_t start = 0;;) {
    std::size_t bar = kind.find('|', start);
    choices.push_back(std::string(kind.substr(start, bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return {{"enum", std::move(choices)}, {"type", "string"}};
}

}  // namespace

std::span<const Tool> tools() { return kTools; }

const Tool* find_tool(std::span<const Tool> table, std::string_view name) {
  for (const Tool& tool : table) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

bool level_allowed(ToolLevel level, const engine::Settings& settings) {
  switch (level) {
    case ToolLevel::Read:
      return settings.ai_read;
    case ToolLevel::Change:
      return settings.ai_write;
    case ToolLevel::Remove:
      return settings.ai_remove;
  }
  return false;
}

std::string_view level_label(ToolLevel level) {
  return kLevelLabels[static_cast<std::size_t>(level)];
}

json tool_descriptor(const Tool& tool) {
  json properties = json::object();
  json required = json::array();
  for (const ToolParam& param : tool.params) {
    std::string_view name = param.name;
    const bool optional = name.ends_with('?');
    if (optional) name.remove_suffix(1);
    json schema = kind_schema(param.kind);
    schema["description"] = std::string(param.description);
    properties[std::string(name)] = std::move(schema);
    if (!optional) required.push_back(std::string(name));
  }
  bool open_world = false;
  for (std::string_view name : kOpenWorldTools) open_world = open_world || name == tool.name;
  return {
      {"name", std::string(tool.name)},
      {"title", std::string(tool.title)},
      {"description", std::string(tool.description)},
      {"inputSchema",
       {{"type", "object"},
        {"properties", std::move(properties)},
        {"required", std::move(required)},
        {"additionalProperties", false}}},
      {"annotations",
       {{"title", std::string(tool.title)},
        {"readOnlyHint", tool.level == ToolLevel::Read},
        {"destructiveHint", tool.level == ToolLevel::Remove},
        {"idempotentHint", tool.level == ToolLevel::Read},
        {"openWorldHint", open_world}}},
  };
}

json list_tools(std::span<const Tool> table, const engine::Settings& settings) {
  json list = json::array();
  for (const Tool& tool : table) {
    if (level_allowed(tool.level, settings)) list.push_back(tool_descriptor(tool));
  }
  return list;
}

}  // namespace quorvix::mcp
