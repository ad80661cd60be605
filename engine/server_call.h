#pragma once

// A signed request to the maker's server, as the steps that talk to it see it; the client
// that signs and sends it plugs in here.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/error.h"

namespace quorvix::engine {

struct ServerRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // such as "/v1/pool/lookup"
  std::optional<nlohmann::json> body;
  std::optional<std::string> idempotency_key;
  // Bounds the whole call, connection included, below the client's own limits; 0: none.
  std::chrono::milliseconds time_limit{0};
};

// The server's JSON answer; SERVER_UNAVAILABLE without a connection, the server's own code
// and message for an error answer.
using ServerCall = std::function<std::expected<nlohmann::json, ApiError>(const ServerRequest&)>;

}  // namespace quorvix::engine
