#pragma once

// The tray icon "main" through Ayatana AppIndicator. The indicator opens its menu on any
// click, so the window opens from a middle click and from "Open Quorvix"; its title is the
// tooltip. Made and changed on the main thread only.

#include <filesystem>
#include <memory>

#include "apps/desktop/shell.h"
#include "apps/desktop/tray_menu.h"

namespace quorvix::desktop {

class TrayIcon {
 public:
  // Writes the icon's picture under the data folder and shows the indicator, in a tray host
  // when there is one and whenever one comes; Shell::tray_shown follows it.
  static std::unique_ptr<TrayIcon> create(Shell& shell, const std::filesystem::path& data_dir);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Main thread only.
  void apply(const TrayMenu& menu);
  // Any thread: builds the menu with moves here and applies it on the main thread. False
  // when it could not be built (the old menu stays).
  bool refresh();
  // The same from this engine, with or without the moves.
  bool refresh(engine::Engine& engine, bool with_moves);

  struct State;

 private:
  explicit TrayIcon(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The 44 x 44 picture of the icon as PNG bytes.
std::string tray_icon_png();

}  // namespace quorvix::desktop
