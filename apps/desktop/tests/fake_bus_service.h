// What the tests' fake desktop services share: serving one object on the session bus under
// the well-known name the real service would own.
#pragma once

#include <gio/gio.h>

namespace quorvix::desktop::testing {

inline void serve_on_bus(GDBusConnection* bus, const char* path, GDBusInterfaceInfo* interface,
                         const GDBusInterfaceVTable& vtable, gpointer owner, const char* name) {
  g_dbus_connection_register_object(bus, path, interface, &vtable, owner, nullptr, nullptr);
  // 4: fail at once rather than wait in line behind another owner.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

}  // namespace quorvix::desktop::testing
