#pragma once

// The tool catalogue: one row per tool the AI connection offers, beside the request
// interface's method table. A tool names its level and the request methods it calls.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/settings/settings.h"

namespace quorvix::mcp {

enum class ToolLevel { Read = 0, Change = 1, Remove = 2 };

struct ToolParam {
  std::string_view name;  // a trailing "?" marks it optional
  std::string_view kind;  // "int", "text", "texts", "ints", "bool", "map" or "a|b|c"
  std::string_view description;
};

// A tool's value, or the one text the assistant reads when it failed.
using ToolResult = std::expected<nlohmann::json, std::string>;
using ToolRun = ToolResult (*)(engine::Engine& engine, const nlohmann::json& args,
                               const std::string& client);

struct Tool {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  std::span<const ToolParam> params;
  ToolLevel level;
  std::span<const std::string_view> methods;  // the request methods it calls
  ToolRun run;
};

// Every tool, in catalogue order.
std::span<const Tool> tools();

// The row named exactly so (byte for byte), or none.
const Tool* find_tool(std::span<const Tool> table, std::string_view name);

// Whether a server may run the tool on the thread that read its call: a read tool (one that
// changes something writes besides the methods it names) whose request methods are each quick
// now (engine::api::quick_now). Ask while that thread holds a reader taken at once.
bool tool_quick_now(const Tool& tool, engine::Engine& engine);

// Whether the user's settings allow the level (aiRead, aiWrite, aiRemove).
bool level_allowed(ToolLevel level, const engine::Settings& settings);

// The level's label as the settings page shows it.
std::string_view level_label(ToolLevel level);

// {"name", "title", "description", "inputSchema", "annotations"} of one row.
nlohmann::json tool_descriptor(const Tool& tool);

// One descriptor per row whose level the settings allow, in table order.
nlohmann::json list_tools(std::span<const Tool> table, const engine::Settings& settings);

}  // namespace quorvix::mcp
