#pragma once

// Ranks side by side: competitor_keywords, compare_countries, keyword_countries,
// keyword_on_day, and the two store pages of one app in compare_stores.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

// The words of a page's name and subtitle, lower-cased, of two characters or more, in byte
// order without repeats.
std::vector<std::string> page_words(const nlohmann::json& page);

ToolResult competitor_keywords(const EngineCall& call, const nlohmann::json& args,
                               const nlohmann::json& library);
ToolResult compare_countries(const EngineCall& call, const nlohmann::json& args,
                             const nlohmann::json& library);
ToolResult keyword_countries(const EngineCall& call, const nlohmann::json& args,
                             const nlohmann::json& library);
ToolResult keyword_on_day(const EngineCall& call, const nlohmann::json& args,
                          const nlohmann::json& library);
ToolResult compare_stores(const EngineCall& call, const nlohmann::json& args,
                          const nlohmann::json& library);

}  // namespace quorvix::mcp
