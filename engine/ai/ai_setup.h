#pragma once

// Writes this program into the MCP settings file of an AI client application (the Claude
// desktop app, Cursor), so that the client starts it with "--mcp".

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.h"

namespace quorvix::engine {

// What set-up reads of the process, handed in so that tests choose it.
struct AiSetupEnv {
  std::optional<std::string> xdg_config_home;    // $XDG_CONFIG_HOME
  std::optional<std::string> home;               // $HOME
  std::optional<std::filesystem::path> program;  // this program's file; none when unknown
};

// The running program's file; none when the system cannot tell.
std::optional<std::filesystem::path> program_file();

// The running process's environment and executable.
AiSetupEnv process_ai_setup_env();

struct ClientSetup {
  std::filesystem::path file;                   // the settings file written
  std::optional<std::filesystem::path> backup;  // the copy of its former text
};

// The settings file of a client: "claude-desktop" at $XDG_CONFIG_HOME (or $HOME/.config)
// /Claude/claude_desktop_config.json, "cursor" at $HOME/.cursor/mcp.json. None for
// another client, or when the variable it needs is unset or not an absolute path.
std::optional<std::filesystem::path> ai_client_settings_file(std::string_view client,
                                                             const AiSetupEnv& env);

// Sets "mcpServers"."quorvix" of the client's settings file to {"args":["--mcp"],
// "command": program}, keeping everything else; the former text goes to the copy beside
// it ("before-quorvix.json" in place of the extension) unless an earlier set-up made one,
// and the new text replaces the file by a rename, with the file's mode (0600 for a new
// one). The copy and the part file are made anew, never through a link at their names.
std::expected<ClientSetup, ApiError> connect_ai_client(std::string_view client,
                                                       const AiSetupEnv& env);

}  // namespace quorvix::engine
