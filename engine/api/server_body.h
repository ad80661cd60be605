#pragma once

// Arguments bound for the maker's server: a body passed on from the caller's arguments, with
// only the keys it names, each a text of bounded size; an id placed into a path.

#include <cstddef>
#include <span>
#include <string>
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

// "id" read as a text, then checked by path_id: NOT_FOUND for an id unfit for a path.
ApiResult<std::string> arg_path_id(const nlohmann::json& args);

}  // namespace quorvix::engine::api
