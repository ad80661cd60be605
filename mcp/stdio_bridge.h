#pragma once

// The program started with "--mcp": JSON-RPC messages, one a line, relayed from standard
// input to the running program's MCP endpoint and its answers back to standard output.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "engine/settings/secrets.h"

namespace quorvix::mcp {

inline constexpr std::string_view kNoServer =
    "Quorvix is not open, or its AI connection is off. Open Quorvix and look at Settings, AI "
    "connection.";

struct BridgeParts {
  std::filesystem::path program;                 // started with "--quiet" when no server answers
  std::shared_ptr<engine::SecretStore> secrets;  // holds "ai-token"
  std::optional<std::filesystem::path> data_folder;  // none: no address is ever found
  int start_polls = 40;                              // looks at the address file after a start
  // A token read from the keyring that the program refuses is read again and sent again this
  // many times: the program takes the stored token back a moment after the keyring opened
  // (the bridge's own unlock among the ways).
  int refused_polls = 10;
  std::chrono::milliseconds poll_every{500};
};

// Relays until the input ends or cannot be read; answers the process's exit code.
int stdio_bridge(const BridgeParts& parts, std::istream& in, std::ostream& out);

// The same over the process's standard input and output.
int stdio_bridge(const BridgeParts& parts);

// The data folder from XDG_DATA_HOME and HOME alone: an AI client starts the bridge with
// few variables, and nothing else may send it elsewhere.
std::optional<std::filesystem::path> bridge_data_folder();

// The address in the folder's "mcp-address" when it is an http URL on 127.0.0.1 and the
// server there answers as this program's endpoint does; else none.
std::optional<std::string> read_mcp_address(const std::filesystem::path& data_folder);

}  // namespace quorvix::mcp
