#include "mcp/tools/catalogue.h"

#include <array>

namespace quorvix::mcp {

namespace {

using nlohmann::json;

// The tools come with their own files; until then the catalogue holds none.
constexpr std::array<Tool, 0> kTools{};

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
