#pragma once

// Beyond the user's library: search_apps, top_charts, popular_searches and
// keyword_starters; and the check status and CSV exports: check_status, export_csv.

#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

// Whether the text is a Google Play package name such as com.example.sleep.
bool play_package_name(std::string_view text);

ToolResult search_apps(const EngineCall& call, const nlohmann::json& args,
                       const nlohmann::json& library);
ToolResult top_charts(const EngineCall& call, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult popular_searches(const EngineCall& call, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult keyword_starters(const EngineCall& call, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult check_status(const EngineCall& call, const nlohmann::json& args,
                        const nlohmann::json& library);
ToolResult export_csv(const EngineCall& call, const nlohmann::json& args,
                      const nlohmann::json& library);

}  // namespace quorvix::mcp
