#pragma once

// The words of a store listing: get_draft, save_draft and translate_keywords.

#include <cstddef>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"
#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

struct DraftField {
  std::string_view name;
  std::size_t limit;  // in characters
};

// The listing fields of "ios" or "play" in their order; none for any other store.
std::span<const DraftField> draft_fields(std::string_view store);

ToolResult get_draft(const EngineCall& call, const nlohmann::json& args,
                     const nlohmann::json& library);
ToolResult save_draft(const ToolContext& context, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult translate_keywords(const ToolContext& context, const nlohmann::json& args,
                              const nlohmann::json& library);

}  // namespace quorvix::mcp
