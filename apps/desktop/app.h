#pragma once

// The process entry and the desktop application around the shell.

#include <functional>
#include <string>
#include <vector>

#include "apps/desktop/shell.h"
#include "apps/desktop/window.h"

namespace quorvix::desktop {

inline constexpr int kFatalExit = 101;

struct AppParts {
  ShellParts shell;
  // Tests: page tables in place of, or besides, the embedded one, and more origins.
  WindowParts window;
  // Tests: run on the main thread once the engine opened, before the tray and the window.
  std::function<void(engine::Engine&)> engine_opened;
  // Tests: run on the main thread right after the set-up.
  std::function<void(class App&)> after_setup;
};

// "--mcp" anywhere: the AI connection (exit 1 while this build has none); otherwise the
// desktop application. Answers the process's exit code.
int run_main(std::vector<std::string> args, AppParts parts = {});

// The running application's parts, for its handlers and for tests (main thread only).
class App;
Shell& shell_of(App& app);
MainWindow& window_of(App& app);
void quit_app(App& app, int code);

}  // namespace quorvix::desktop
