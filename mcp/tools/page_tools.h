/*
 * Declares three tools with one signature: each reaches the engine through call, takes its
 * arguments as JSON, finds its app in the library and returns an answer or an error.
 */
#pragma once

// The store page tools: store_page, similar_apps and page_changes.

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

ToolResult store_page(const EngineCall& call, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult similar_apps(const EngineCall& call, const nlohmann::json& args,
                        const nlohmann::json& library);
ToolResult page_changes(const EngineCall& call, const nlohmann::json& args,
                        const nlohmann::json& library);

}  // namespace quorvix::mcp
