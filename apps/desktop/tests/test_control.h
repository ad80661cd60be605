#pragma once

// The test build's control on the session bus, for tests that run the program as a child
// process: scripts in its page, screenshots of its window, and whether the window is there.
// Object "/app/quorvix/test", interface "app.quorvix.Test" on the program's own bus name.

#include "apps/desktop/app.h"

namespace quorvix::desktop::testing {

inline constexpr const char* kControlPath = "/app/quorvix/test";
inline constexpr const char* kControlInterface = "app.quorvix.Test";

// Registers the control on the application's connection; main thread, after the set-up.
void serve_test_control(App& app);

}  // namespace quorvix::desktop::testing
