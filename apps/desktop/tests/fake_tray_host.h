/*
 * Plays both sides of a tray on one session bus. As the watcher it takes registrations from icons,
 * keeps them in `items` and announces each with a signal; as the panel it calls back into a
 * registered icon, first for its menu's path, then for the menu's layout or to send a click. The
 * panel's calls go through call_on_bus, which keeps the main loop running while it waits, so an
 * icon in the test's own process can still answer. A test pumps until `items` holds the icon, then
 * passes it to menu or click.
 */
#pragma once

// A tray on the test's session bus: the status notifier watcher that tray icons register
// with, and what a panel does with a registered icon (read its menu, click an item of it).
// Its calls are answered, and its own calls wait, on the test's main loop.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/tests/fake_bus_service.h"

#include "apps/desktop/tests/gui_support.h"

namespace quorvix::desktop::testing {

// A method call on the session bus, waiting on the main loop; none when it failed.
inline std::optional<GVariant*> call_on_bus(const std::string& name, const std::string& path,
                                            const std::string& interface, const std::string& method,
                                            GVariant* params, const GVariantType* reply,
                                            std::chrono::seconds limit = std::chrono::seconds(60)) {
  struct State {
    bool done = false;
    GVariant* value = nullptr;
  } state;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // No call takes over a floating `params` on this path, so it is sunk and released here.
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return std::nullopt;
  }
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), params, reply,
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count() * 1000), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& s = *static_cast<State*>(data);
        // The error is dropped: a timeout, an absent service and a reply of the wrong type all
        // come out as null.
        s.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        s.done = true;
      },
      &state);
  // The callback writes into `state` on this stack frame, so the wait is longer than the call's
  // own timeout: by default the call gives up after 60000 ms, while the loop is pumped for up to
  // 65 s.
  pump_until([&] { return state.done; }, limit + std::chrono::seconds(5));
  g_object_unref(bus);
  if (!state.value) return std::nullopt;
  // The caller owns this reference and must unref it. A method that returns nothing still yields
  // an empty tuple here, so it counts as answered.
  return state.value;
}

class FakeTrayHost {
 public:
  FakeTrayHost() {
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
        "<signal name='StatusNotifierHostRegistered'/>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
           GVariant* params, GDBusMethodInvocation* call, gpointer data) {
          auto* self = static_cast<FakeTrayHost*>(data);
          if (std::string(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            // An icon names either its object path on the caller's connection or a bus name.
            Item item =
                service[0] == '/' ? Item{sender, service} : Item{service, "/StatusNotifierItem"};
            // Caller ":1.7" registering "/a/b" is kept as ":1.7" with "/a/b" and announced as
            // ":1.7/a/b"; one registering "x.y" is announced as "x.y/StatusNotifierItem".
            self->items.push_back(item);
            const std::string full = item.name + item.path;
            g_dbus_connection_emit_signal(
                bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                "StatusNotifierItemRegistered", g_variant_new("(s)", full.c_str()), nullptr);
          }
          // A host's registration comes straight here: it gets the empty reply and nothing is kept
          // of it.
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
           gpointer data) -> GVariant* {
          auto* self = static_cast<FakeTrayHost*>(data);
          const std::string name = property;
          if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (name == "ProtocolVersion") return g_variant_new_int32(0);
          // Only RegisteredStatusNotifierItems is left, listed in the same joined form as the
          // signal. The builder's definite type lets an empty list end as a valid "as".
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          for (const Item& item : self->items) {
            g_variant_builder_add(&list, "s", (item.name + item.path).c_str());
          }
          return g_variant_builder_end(&list);
        },
        nullptr,
        {}};
    serve_on_bus(bus_, "/StatusNotifierWatcher", info_->interfaces[0], vtable, this,
                 "org.kde.StatusNotifierWatcher");
  }
  ~FakeTrayHost() {
    g_object_unref(bus_);
    g_dbus_node_info_unref(info_);
  }
  // The registered handlers hold this object's address, and the destructor releases both pointers,
  // so a copy would share what it must not.
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  // The host goes, as when the panel ends; the icons registered with it are forgotten.
  void leave() {
    // A synchronous call, so the bus has dealt with the release before the list is cleared. Only
    // the constructor requests the name, so this object does not become the watcher again.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    items.clear();
  }

  struct Item {
    std::string name, path;
  };
  std::vector<Item> items;

  // The labels of the icon's menu, in order, with their item ids.
  std::vector<std::pair<int, std::string>> menu(const Item& item) {
    std::vector<std::pair<int, std::string>> out;
    const auto path = menu_path(item);
    if (!path) return out;
    // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty name list asks for
    // all properties.
    auto layout = call_on_bus(item.name, *path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                              G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!layout) return out;
    // Child 0 of the reply is the layout's revision; the root after it is a triple of id,
    // properties and children.
    GVariant* root = g_variant_get_child_value(*layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children come boxed in variants, each with the same triple inside. Only the root's direct
      // children are read, so entries of a submenu are not listed.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      props = g_variant_get_child_value(child, 1);
      const char* label = nullptr;
      // An item that sends no label, as separators commonly do, is left out. The label is borrowed
      // from `props`, so it is copied into `out` before the unref below.
      if (g_variant_lookup(props, "label", "&s", &label)) out.emplace_back(id, label);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(*layout);
    return out;
  }

  // Clicks the menu item with the label as a panel does; false when there is none.
  bool click(const Item& item, const std::string& label) {
    const auto path = menu_path(item);
    if (!path) return false;
    // The menu is read afresh for each click, so the id belongs to the current layout. Labels must
    // match exactly, and the first of two equal ones is clicked.
    for (const auto& [id, text] : menu(item)) {
      if (text != label) continue;
      auto done =
          call_on_bus(item.name, *path, "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
      // True means that the icon answered the event; what the click sets off may still be under
      // way.
      if (!done) return false;
      g_variant_unref(*done);
      return true;
    }
    return false;
  }

 private:
  std::optional<std::string> menu_path(const Item& item) {
    auto reply = call_on_bus(item.name, item.path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                             G_VARIANT_TYPE("(v)"));
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    std::optional<std::string> path;
    // A Menu value of another type, even a plain string holding a path, counts as no menu: menu
    // then answers an empty list and click false.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      path = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    g_variant_unref(*reply);
    return path;
  }

  GDBusNodeInfo* info_;
  GDBusConnection* bus_;
};

}  // namespace quorvix::desktop::testing
