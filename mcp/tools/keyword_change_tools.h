/*
 * Declares the tools that change or remove what the user tracks, or start new checks. They take a
 * ToolContext and not the bare EngineCall of the reading tools, because they also post notices and
 * sign requests with the client's name. `library` is the snapshot fetched before the tool runs, so
 * it does not show the change just made.
 */
#pragma once

// Changes to what the user tracks: add_keywords, copy_keywords, set_note, manage_tags,
// refresh_rankings and check_everything; and the removals: remove_country,
// remove_competitor, remove_review_topic and remove_keywords.

#include <nlohmann/json.hpp>

#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

ToolResult add_keywords(const ToolContext& context, const nlohmann::json& args,
                        const nlohmann::json& library);
ToolResult copy_keywords(const ToolContext& context, const nlohmann::json& args,
                         const nlohmann::json& library);
// Needs `keyword`, `day` or both; the pair decides which kind of note is written.
ToolResult set_note(const ToolContext& context, const nlohmann::json& args,
                    const nlohmann::json& library);
ToolResult manage_tags(const ToolContext& context, const nlohmann::json& args,
                       const nlohmann::json& library);
ToolResult refresh_rankings(const ToolContext& context, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult check_everything(const ToolContext& context, const nlohmann::json& args,
                            const nlohmann::json& library);

ToolResult remove_country(const ToolContext& context, const nlohmann::json& args,
                          const nlohmann::json& library);
ToolResult remove_competitor(const ToolContext& context, const nlohmann::json& args,
                             const nlohmann::json& library);
// Takes the topic's id alone and names no app, so `library` is not used.
ToolResult remove_review_topic(const ToolContext& context, const nlohmann::json& args,
                               const nlohmann::json& library);
ToolResult remove_keywords(const ToolContext& context, const nlohmann::json& args,
                           const nlohmann::json& library);

}  // namespace quorvix::mcp
