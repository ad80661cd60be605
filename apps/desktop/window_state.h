#pragma once

// The main window's remembered size, position and maximised state: ".window-state.json" in
// the data folder.

#include <filesystem>
#include <optional>

namespace quorvix::desktop {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowState {
  int width = 0, height = 0;
  std::optional<int> x, y;  // where the window system gives a position
  bool maximized = false;
  bool operator==(const WindowState&) const = default;
};

// None when the file is missing or does not read as a state.
std::optional<WindowState> load_window_state(const std::filesystem::path& data_dir);

// Through a temporary file and a rename; a failure is logged ("window: ").
void save_window_state(const std::filesystem::path& data_dir, const WindowState& state);

}  // namespace quorvix::desktop
