#pragma once

// One HTTP request on the MCP routes: the checks that keep the endpoint to this computer
// and to holders of the token, then the JSON-RPC body and the answer's status and headers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/http_server.h"
#include "mcp/sessions.h"

namespace quorvix::mcp {

inline constexpr std::size_t kBodyLimit = 2'097'152;
inline constexpr std::size_t kBatchLimit = 50;
inline constexpr std::string_view kTokenRefusal =
    "The access token is missing or wrong. Copy the command again from Quorvix, Settings, AI "
    "connection.";
inline constexpr std::string_view kNotLocal = "Only from this computer";

// The request's headers that the endpoint reads, as sent (none when absent).
struct McpHeaders {
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> session_id;  // "mcp-session-id"
  std::optional<std::string> client;      // "x-client"
};

struct McpAnswer {
  int status = 200;
  std::string body;
  std::string content_type;  // empty for an empty body
  std::vector<std::pair<std::string, std::string>> headers;
};

McpAnswer handle_mcp_request(McpServer& server, std::string_view method, const McpHeaders& headers,
                             std::string_view token, std::string_view body);

// The refusal that the head alone gives (host, origin, token, method), in that order; none for
// a POST that goes on to its body.
std::optional<McpAnswer> mcp_head_refusal(McpServer& server, std::string_view method,
                                          const McpHeaders& headers, std::string_view token);

// "127.0.0.1" or "localhost", with or without ":" and digits after it.
bool host_is_local(std::string_view host);

// Every byte a visible ASCII character or a tab.
bool header_usable(std::string_view value);

// The "x-client" value cleaned of control characters and cut to 60 characters.
std::optional<std::string> client_header(const std::optional<std::string>& value);

// The token of an "authorization" value: what follows "Bearer ", trimmed; else empty.
std::string bearer_token(const std::optional<std::string>& value);

// The server's limits for the endpoint.
HttpOptions mcp_http_options();

// Routes "/mcp" and "/mcp/{token}" for every method, with the 2 MiB body limit on every
// framing; any other path is answered 404.
HttpRouter mcp_router(McpServer& server);

}  // namespace quorvix::mcp
