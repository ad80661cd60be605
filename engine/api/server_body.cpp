/*
 * Prepares caller input for the server: bodies are built from a list of permitted keys, and ids
 * are checked before use in a path.
 */
#include "engine/api/server_body.h"
#include "core/try.h"

#include "engine/api/helpers.h"
#include "engine/server/request.h"

namespace quorvix::engine::api {

ApiResult<nlohmann::json> allowed_body(const nlohmann::json& args, std::span<const BodyKey> keys) {
  nlohmann::json body = nlohmann::json::object();
  for (const BodyKey& allowed : keys) {
    QUORVIX_TRY_LET(text, arg_opt_text(args, allowed.key));
    // An absent key stays out of the body instead of becoming null.
    if (!text) continue;
    // Counts bytes, not characters; a text exactly at the bound passes.
    if ((text)->size() > allowed.max_bytes) {
      return std::unexpected(invalid_request("That text is too long."));
    }
    body[std::string(allowed.key)] = std::move(*text);
  }
  return body;
}

ApiResult<std::string> arg_path_id(const nlohmann::json& args) {
  auto id = arg_text(args, "id");
  if (!id) return id;
  return path_id(*id);
}

}  // namespace quorvix::engine::api
