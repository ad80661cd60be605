#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::stores {

// One pointer token with "~1" read as "/" and "~0" as "~"; false when any other "~" makes
// it malformed.
bool unescape_pointer_token(std::string_view token, std::string& out);

// A token as an array index: "0", or digits without a leading zero.
std::optional<size_t> pointer_index(std::string_view token);

// The node a JSON pointer (RFC 6901) leads to, or nullptr when there is none.
// A malformed pointer leads nowhere; nothing throws.
const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer);

}  // namespace quorvix::stores
