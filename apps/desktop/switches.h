#pragma once

// The command-line switches: whole arguments, compared exactly and with case, at any
// position (the program's own path included).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::desktop {

inline constexpr std::string_view kMcpSwitch = "--mcp";
inline constexpr std::string_view kQuietSwitch = "--quiet";

bool has_switch(std::span<const std::string> args, std::string_view name);

std::vector<std::string> arguments_of(int argc, char** argv);

}  // namespace quorvix::desktop
