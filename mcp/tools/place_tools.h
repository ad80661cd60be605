#pragma once

// Where an app stands outside the keyword tables: play_ranks, chart_positions, rank_spread
// and app_timeline.

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

ToolResult play_ranks(const EngineCall& call, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult chart_positions(const EngineCall& call, const nlohmann::json& args,
                           const nlohmann::json& library);
ToolResult rank_spread(const EngineCall& call, const nlohmann::json& args,
                       const nlohmann::json& library);
ToolResult app_timeline(const EngineCall& call, const nlohmann::json& args,
                        const nlohmann::json& library);

}  // namespace quorvix::mcp
