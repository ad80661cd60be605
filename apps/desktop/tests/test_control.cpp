/*
 * Lets another process drive the running program over D-Bus: run a script in its page, save a
 * picture of the page, ask whether the window is visible. serve_test_control keeps the App in a
 * file-wide pointer and registers one object; on_call then picks a handler by method name, and the
 * handler looks up the window afresh on each call. Shown is answered on the spot, while Run and
 * Shot normally pass the pending invocation to a WebKit callback that answers later. The App must
 * outlive the registered object, because the pointer does not own it.
 */
#include "apps/desktop/tests/test_control.h"

#include <cairo.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace quorvix::desktop::testing {

namespace {

// Set before the object is registered, so the handlers use it without a null check.
App* served = nullptr;

const char* kXml =
    "<node><interface name='app.quorvix.Test'>"
    "<method name='Run'><arg type='s' direction='in'/><arg type='s' direction='out'/></method>"
    "<method name='Shot'><arg type='s' direction='in'/><arg type='b' direction='out'/></method>"
    "<method name='Shown'><arg type='b' direction='out'/></method>"
    "</interface></node>";

// Returning a value uses up the invocation, so every path through a handler must answer exactly
// once and then leave call alone.
void answer_text(GDBusMethodInvocation* call, const std::string& text) {
  g_dbus_method_invocation_return_value(call, g_variant_new("(s)", text.c_str()));
}

// The body as an async function in the page; its value as JSON text, "error: …" when it threw.
void run_script(GDBusMethodInvocation* call, const std::string& body) {
  WebKitWebView* view = window_of(*served).view();
  if (!view) return answer_text(call, "error: no window");
  // The inner async function lets body use await and return; the outer await is what brings a
  // rejected promise into the catch.
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})()); } catch (e) { return 'error: ' + String(e); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<GDBusMethodInvocation*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          answer_text(call, std::string("error: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
          return;
        }
        // JSON.stringify gives undefined, not text, when body returns nothing. Both branches yield
        // a heap string, so the one g_free below fits either.
        char* text =
            jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_string(value);
        answer_text(call, text);
        g_free(text);
        g_object_unref(value);
      },
      call);
}

// The visible part of the window's page as a PNG in build/ui-screens/.
void shoot(GDBusMethodInvocation* call, const std::string& name) {
  WebKitWebView* view = window_of(*served).view();
  if (!view || name.find('/') != std::string::npos) {
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    return;
  }
  const auto folder = std::filesystem::path(QUORVIX_SOURCE_DIR) / "build" / "ui-screens";
  std::filesystem::create_directories(folder);
  // Outlives shoot, which returns before the snapshot is taken; the callback deletes it after
  // answering.
  struct Shot {
    GDBusMethodInvocation* call;
    std::string file;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Shot*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        bool written = false;
        if (surface) {
          written = cairo_surface_write_to_png(surface, shot->file.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        g_dbus_method_invocation_return_value(shot->call, g_variant_new("(b)", written));
        delete shot;
      },
      new Shot{call, (folder / name).string()});
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* params, GDBusMethodInvocation* call, gpointer) {
  const std::string name = method;
  // Shown has no input argument, so it must be answered before the "(&s)" unpacking below.
  if (name == "Shown") {
    GtkWindow* window = window_of(*served).window();
    const bool shown = window && gtk_widget_get_visible(GTK_WIDGET(window));
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", shown));
    return;
  }
  const char* text = nullptr;
  // "&s" borrows the string from params; both handlers take it as a std::string, so they work with
  // a copy.
  g_variant_get(params, "(&s)", &text);
  if (name == "Run") return run_script(call, text);
  shoot(call, text);
}

}  // namespace

void serve_test_control(App& app) {
  served = &app;
  GDBusConnection* bus = g_application_get_dbus_connection(g_application_get_default());
  if (!bus) return;
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, kControlPath, info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
}

}  // namespace quorvix::desktop::testing
