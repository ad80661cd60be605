#pragma once

// One JSON request to the maker's server over the engine's client: signed with the device
// key when a device id is given, resent once when the server's clock shows ours is off.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/server_call.h"

namespace quorvix::engine {

inline constexpr std::size_t kServerAnswerCap = 16 * 1024 * 1024;
inline constexpr std::int64_t kMaxRetrySecs = 7 * 86'400;
inline constexpr std::int64_t kClockSlackSecs = 61;  // an offset this far off is corrected
// The detail of SERVER_UNAVAILABLE for a signed request made before the keyring answered.
inline constexpr std::string_view kNoDeviceKey = "the keyring has not given the device key yet";

// Sends the request (twice at most) and answers the JSON of a 2xx answer, null for an
// empty one; otherwise the server's refusal, or SERVER_UNAVAILABLE.
std::expected<nlohmann::json, ApiError> server_request(Engine& engine, const ServerRequest& request,
                                                       std::optional<std::string_view> device_id);

// server_request signed with this installation's device id.
std::expected<nlohmann::json, ApiError> server_call(Engine& engine, const ServerRequest& request);

// server_call bound to the engine, for the steps that take a ServerCall.
ServerCall server_caller(Engine& engine);

// SERVER_UNAVAILABLE "We could not reach Quorvix. ..." with the client's text as detail.
ApiError server_unavailable(std::string detail);

// True for a "/v1/" path with no "@", "\", "..", "#", white space or control characters.
bool server_path_ok(std::string_view path);

// The text as one path segment: RFC 3986 unreserved bytes stay, every other byte is "%XX".
std::string path_segment(std::string_view text);

// "METHOD\nPATH\nTIME\nsha256hex(body)".
std::string signed_text(std::string_view method, std::string_view path, std::string_view time,
                        std::string_view body);

// An id that may go into a server path: 1 to 63 of "-", digits and ASCII letters.
ApiResult<std::string> path_id(std::string_view id);

}  // namespace quorvix::engine
