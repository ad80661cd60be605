#pragma once

// The body of a request passed on to the maker's server from a caller's arguments: only the
// keys it names, each a text of bounded size.

#include <cstddef>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/api/args.h"

namespace quorvix::engine::api {

struct BodyKey {
  std::string_view key;
  std::size_t max_bytes;
};

// The listed keys that the arguments hold, as texts; other keys are left out. A value that is
// no text fails as arg_text does; one longer than its bound fails with "That text is too long.".
ApiResult<nlohmann::json> allowed_body(const nlohmann::json& args, std::span<const BodyKey> keys);

}  // namespace quorvix::engine::api
