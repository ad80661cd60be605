/*
 * Finds whole arguments and copies argv into strings, a null entry becoming an empty string so
 * that the later ones keep their positions.
 */
#include "apps/desktop/switches.h"

#include <algorithm>

namespace quorvix::desktop {

bool has_switch(std::span<const std::string> args, std::string_view name) {
  return std::ranges::any_of(args, [&](const std::string& arg) { return arg == name; });
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

}  // namespace quorvix::desktop
