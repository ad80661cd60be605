#pragma once

// The four ready-made prompts: fixed texts with the app and the country filled in.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvix::mcp {

// [{"name", "title", "description", "arguments"}, ...] in table order, without the texts.
nlohmann::json list_prompts();

// {"description", "messages": [one user message with the filled text]}; none when the name
// is not exactly one of the prompts.
std::optional<nlohmann::json> get_prompt(std::string_view name, const nlohmann::json& arguments);

// The member's text, trimmed and cut to 80 characters, when the arguments are an object
// whose member is a text that is not blank; else the default.
std::string prompt_arg(const nlohmann::json& arguments, std::string_view key,
                       std::string_view fallback);

}  // namespace quorvix::mcp
