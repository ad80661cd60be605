#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace quorvix::stores {

// The node a JSON pointer (RFC 6901) leads to, or nullptr when there is none.
// A malformed pointer leads nowhere; nothing throws.
const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer);

}  // namespace quorvix::stores
