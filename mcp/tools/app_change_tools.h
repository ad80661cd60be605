/*
 * Declares handlers that share one signature, so the tool table can run them all the same way: the
 * call's context, the client's arguments, and the library in which apps and competitors are looked
 * up. Each returns either the JSON answer or an error text.
 */
#pragma once

// Changes to the user's apps and what is watched around them: add_app, link_store,
// add_countries, rename_app, pause_app, follow_developer, read_reviews, add_review_topic.

#include <nlohmann/json.hpp>

#include "mcp/tools/tool_context.h"

namespace quorvix::mcp {

ToolResult add_app(const ToolContext& context, const nlohmann::json& args,
                   const nlohmann::json& library);
ToolResult link_store(const ToolContext& context, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult add_countries(const ToolContext& context, const nlohmann::json& args,
                         const nlohmann::json& library);
ToolResult rename_app(const ToolContext& context, const nlohmann::json& args,
                      const nlohmann::json& library);
ToolResult pause_app(const ToolContext& context, const nlohmann::json& args,
                     const nlohmann::json& library);
// Needs the competitor's App Store side; one known only on Google Play must go through link_store
// first.
ToolResult follow_developer(const ToolContext& context, const nlohmann::json& args,
                            const nlohmann::json& library);
ToolResult read_reviews(const ToolContext& context, const nlohmann::json& args,
                        const nlohmann::json& library);
// Takes the library only to fit the common signature; its definition leaves that parameter unnamed
// and unused.
ToolResult add_review_topic(const ToolContext& context, const nlohmann::json& args,
                            const nlohmann::json& library);

}  // namespace quorvix::mcp
