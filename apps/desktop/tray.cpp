#include "apps/desktop/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "apps/desktop/main_loop.h"
#include "engine/data_folder.h"

namespace quorvix::desktop {

namespace {

constexpr int kIconSize = 44;
constexpr const char* kIconName = "quorvix-tray";

// GTK is not thread-safe: a call from another thread is a fault, not a race to tolerate.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != 0; }

}  // namespace

struct TrayIcon::State {
  Shell* shell = nullptr;
  AppIndicator* indicator = nullptr;
  gulong connection = 0;  // the handler of the indicator's host changes
  GtkWidget* menu = nullptr;
};

std::string tray_icon_png() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize);
  if (!pixbuf) return {};
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // A filled circle with a rising bar chart cut out of it.
  const double centre = (kIconSize - 1) / 2.0, radius = kIconSize / 2.0 - 1;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      const double dx = x - centre, dy = y - centre;
      const bool inside = dx * dx + dy * dy <= radius * radius;
      const int bar = (x - 11) / 8;  // three bars of 6 pixels with gaps of 2
      const bool in_bar = x >= 11 && x < 35 && (x - 11) % 8 < 6 && y >= 30 - bar * 7 && y < 33;
      p[0] = 0x3b;
      p[1] = 0x5b;
      p[2] = 0xdb;
      p[3] = inside && !in_bar ? 0xff : 0x00;
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string png;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    png.assign(buffer, size);
    g_free(buffer);
  }
  g_object_unref(pixbuf);
  return png;
}

namespace {

// Whether a status notifier host is on the session bus now; only for the start's log line.
bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned != FALSE;
}

// An indicator that never falls back to an old-style status icon: that icon reads freed memory
// once windows come and go. Without a status notifier host there is no icon, and the indicator
// shows itself when a host appears.
struct QuorvixIndicator {
  AppIndicator parent;
};
struct QuorvixIndicatorClass {
  AppIndicatorClass parent;
};
G_DEFINE_TYPE(QuorvixIndicator, quorvix_indicator, APP_INDICATOR_TYPE)

static void quorvix_indicator_class_init(QuorvixIndicatorClass* klass) {
  auto* indicator = reinterpret_cast<AppIndicatorClass*>(klass);
  indicator->fallback = [](AppIndicator*) -> GtkStatusIcon* { return nullptr; };
  indicator->unfallback = [](AppIndicator*, GtkStatusIcon*) {};
}

static void quorvix_indicator_init(QuorvixIndicator*) {}

// A host took the icon, or the host went: the shell's closing rules and the page follow. A
// window closed to the tray has no way back without the icon, so it comes back.
void on_connection_changed(AppIndicator*, gboolean connected, gpointer data) {
  auto& state = *static_cast<TrayIcon::State*>(data);
  Shell& shell = *state.shell;
  const bool shown = connected != FALSE;
  if (shell.tray_shown.exchange(shown) == shown) return;
  spdlog::info(shown ? "window: the tray icon is shown"
                     : "window: the tray host went away, so there is no tray icon");
  if (!shell.host) return;
  shell.host->emit(nlohmann::json{{"type", "tray"}, {"shown", shown}});
  if (!shown && !shell.host->has_window()) shell.host->show_window();
}

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::create(Shell& shell, const std::filesystem::path& data_dir) {
  const auto folder = data_dir / "tray";
  if (!engine::create_data_folder(folder)) return nullptr;
  const std::string png = tray_icon_png();
  const auto file = folder / (std::string(kIconName) + ".png");
  GError* error = nullptr;
  if (png.empty() ||
      !g_file_set_contents(file.c_str(), png.data(), static_cast<gssize>(png.size()), &error)) {
    spdlog::warn("window: the tray icon could not be written: {}",
                 error ? error->message : "no picture");
    if (error) g_error_free(error);
    return nullptr;
  }
  if (!tray_host_present()) {
    spdlog::info("window: no tray host on this desktop, so no tray icon until one comes");
  }
  auto state = std::make_shared<State>();
  state->shell = &shell;
  state->indicator = APP_INDICATOR(
      g_object_new(quorvix_indicator_get_type(), "id", "main", "category", "ApplicationStatus",
                   "icon-name", kIconName, "icon-theme-path", folder.c_str(), nullptr));
  if (!state->indicator) return nullptr;
  state->connection = g_signal_connect(state->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                                       G_CALLBACK(on_connection_changed), state.get());
  app_indicator_set_title(state->indicator, "Quorvix");
  app_indicator_set_status(state->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(state)));
}

// The indicator's D-Bus replies may still be on their way when the icon goes, and they read
// the indicator and its menu when they arrive: both are hidden and left alive, never freed.
TrayIcon::~TrayIcon() {
  if (state_->indicator) {
    g_signal_handler_disconnect(state_->indicator, state_->connection);
    app_indicator_set_status(state_->indicator, APP_INDICATOR_STATUS_PASSIVE);
  }
  state_->shell->tray_shown = false;
  state_->indicator = nullptr;
  state_->menu = nullptr;
}

namespace {

void apply_menu(TrayIcon::State& state, const TrayMenu& menu);

}  // namespace

void TrayIcon::apply(const TrayMenu& menu) { apply_menu(*state_, menu); }

namespace {

void apply_menu(TrayIcon::State& state, const TrayMenu& menu) {
  if (!on_main_thread()) {
    spdlog::error("window: the tray menu was changed off the main thread");
    g_assert_not_reached();
    return;
  }
  if (!state.indicator) return;
  // The indicator drops its reference to the old menu when it takes the new one, so the menu
  // keeps a reference of our own until we destroy it.
  GtkWidget* widget = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  GtkWidget* open = nullptr;
  for (const TrayItem& entry : menu) {
    if (entry.separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(widget), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data_full(G_OBJECT(item), "quorvix-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* clicked, gpointer data) {
                       auto* shell = static_cast<Shell*>(data);
                       const char* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(clicked), "quorvix-id"));
                       if (id) on_tray_menu(*shell, id);
                     }),
                     state.shell);
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), item);
    if (entry.id == "open") open = item;
  }
  gtk_widget_show_all(widget);
  // The indicator asks where its middle-click item sits when it takes a menu; an item of the
  // old menu, no longer attached anywhere, sends it to GTK with no widget. So the old item
  // goes first, and the new one is set once its menu is the indicator's.
  app_indicator_set_secondary_activate_target(state.indicator, nullptr);
  app_indicator_set_menu(state.indicator, GTK_MENU(widget));
  // The indicator has no double click: a middle click opens the window.
  if (open) app_indicator_set_secondary_activate_target(state.indicator, open);
  if (state.menu) {
    gtk_widget_destroy(state.menu);
    g_object_unref(state.menu);
  }
  state.menu = widget;
}

}  // namespace

bool TrayIcon::refresh() {
  auto engine = state_->shell->engine();
  return engine && refresh(*engine, true);
}

bool TrayIcon::refresh(engine::Engine& engine, bool with_moves) {
  auto menu = build_tray_menu(*state_->shell, engine, with_moves);
  if (!menu) return false;
  struct Apply {
    std::weak_ptr<State> state;
    TrayMenu menu;
  };
  on_main_loop(
      [](gpointer data) -> gboolean {
        auto* work = static_cast<Apply*>(data);
        if (auto state = work->state.lock()) apply_menu(*state, work->menu);
        return G_SOURCE_REMOVE;
      },
      new Apply{state_, std::move(*menu)}, [](gpointer data) { delete static_cast<Apply*>(data); });
  return true;
}

}  // namespace quorvix::desktop
