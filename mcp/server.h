#pragma once

// The MCP server's supervisor: it follows the settings aiOn and aiPort, serves the endpoint
// on 127.0.0.1 and publishes the address in the engine and in the file "mcp-address".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quorvix::mcp {

inline constexpr std::string_view kAddressFile = "mcp-address";

// Starts the supervisor as one of the engine's long-lived tasks; stop_engine ends it, and
// with it the server, whose address file it removes.
void start_mcp_server(engine::Engine& engine);

// Writes (or, for none, removes) the address file, stores the address in the engine and
// sends {"type":"ai"}.
void publish_mcp_address(engine::Engine& engine, const std::optional<std::string>& address);

// "http://127.0.0.1:{port}/mcp".
std::string mcp_address(std::uint16_t port);

}  // namespace quorvix::mcp
