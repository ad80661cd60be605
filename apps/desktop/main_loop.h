#pragma once

// Work for the main thread, handed over from any thread.

#include <glib.h>

namespace quorvix::desktop {

// Runs `work` on the main thread: at once when called there inside the run loop, else from the
// loop. Never on the calling thread: GLib's own invoke runs it there whenever no loop holds the
// context (before the loop starts, once it has ended), and GTK and WebKit belong to the main
// thread. Work handed over after the loop has ended never runs.
void on_main_loop(GSourceFunc work, gpointer data, GDestroyNotify destroy);

}  // namespace quorvix::desktop
