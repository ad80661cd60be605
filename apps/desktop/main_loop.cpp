/*
 * Runs work at once only if the calling thread owns the default context, otherwise queues it for
 * the loop.
 */
#include "apps/desktop/main_loop.h"

namespace quorvix::desktop {

void on_main_loop(GSourceFunc work, gpointer data, GDestroyNotify destroy) {
  if (g_main_context_is_owner(g_main_context_default())) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, work, data, destroy);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, work, data, destroy);
}

}  // namespace quorvix::desktop
