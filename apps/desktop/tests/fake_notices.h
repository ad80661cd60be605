/*
 * Construction parses the interface description, takes the shared session bus and hands both to
 * serve_on_bus, with this object as the handler's data. From then on a Notify call lands in the
 * handler, which appends to `seen` and answers with an id, while the two query methods get fixed
 * answers. The handler runs only while the main loop does, so a test has to pump the loop before
 * it looks in `seen`.
 */
#pragma once

// A notice service on the test's session bus: it answers what libnotify asks and keeps every
// notice it was sent. Its calls are answered from the test's main loop.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "apps/desktop/tests/fake_bus_service.h"

namespace quorvix::desktop::testing {

// The notice service on the session bus, as far as a notice needs it.
class FakeNoticeService {
 public:
  FakeNoticeService() {
    // GDBus checks each call against this description before the handler runs, so the argument
    // types here and the format string that unpacks Notify must change together.
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='GetServerInformation'><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
        "<arg type='s' direction='out'/></method>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char* method,
           GVariant* params, GDBusMethodInvocation* call, gpointer data) {
          auto* self = static_cast<FakeNoticeService*>(data);
          const std::string name = method;
          if (name == "Notify") {
            const char *app, *icon, *summary, *body;
            guint32 replaces;
            // The & strings are borrowed from `params` and Seen copies them; the null pointers
            // skip the actions, hints and timeout.
            g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                          nullptr, nullptr, nullptr);
            self->seen.push_back({app, summary, body});
            // Each notice gets id 1, whatever id `replaces` carries.
            g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
          } else if (name == "GetCapabilities") {
            const char* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
          } else {
            // Only GetServerInformation is left here; it answers name, vendor, version and
            // specification version, in that order.
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
          }
        },
        nullptr,
        nullptr,
        {}};
    serve_on_bus(bus_, "/org/freedesktop/Notifications", info_->interfaces[0], vtable, this,
                 "org.freedesktop.Notifications");
  }
  ~FakeNoticeService() {
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }
  struct Seen {
    std::string app, summary, body;
  };
  std::vector<Seen> seen;

 private:
  GDBusNodeInfo* info_;
  GDBusConnection* bus_;
};

}  // namespace quorvix::desktop::testing
