#pragma once

// The keyword research tools: research_keyword, suggest_keywords and ranked_keywords.

#include <cstddef>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

// The first n entries of a top list, each as {"rank", "name", "developer", "rating",
// "ratings", "keyword_in_name"}.
nlohmann::json top_apps_json(const nlohmann::json& rows, std::size_t n);

ToolResult research_keyword(const EngineCall& call, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult suggest_keywords(const EngineCall& call, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult ranked_keywords(const EngineCall& call, const nlohmann::json& args,
                           const nlohmann::json& library);

}  // namespace quorvix::mcp
