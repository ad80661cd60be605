/*
 * Declares two builders that turn app JSON into other JSON, and four tools that share one
 * signature: the engine call, the tool's arguments and the library. Each tool returns a
 * ToolResult, which holds either the answer or an error.
 */
#pragma once

// The app list and the keyword tools: list_apps, get_overview, list_keywords and
// keyword_history.

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

nlohmann::json store_app_json(const nlohmann::json& app);
nlohmann::json app_json(const nlohmann::json& product);

ToolResult list_apps(const EngineCall& call, const nlohmann::json& args,
                     const nlohmann::json& library);
ToolResult get_overview(const EngineCall& call, const nlohmann::json& args,
                        const nlohmann::json& library);
ToolResult list_keywords(const EngineCall& call, const nlohmann::json& args,
                         const nlohmann::json& library);
ToolResult keyword_history(const EngineCall& call, const nlohmann::json& args,
                           const nlohmann::json& library);

}  // namespace quorvix::mcp
