#pragma once

// The main window with the web view that shows the embedded page: the app scheme, the
// commands' message handler with its shim, and the navigation policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/page_assets.h"
#include "apps/desktop/shell.h"
#include "apps/desktop/window_state.h"

namespace quorvix::desktop {

// Whether the machine has a graphics device: a render node in `dri`.
bool has_graphics_device(const std::filesystem::path& dri = "/dev/dri");

// On a machine without a graphics device, lets the web view paint with the processor's drawing
// code and hand its pages to the window without shared graphics buffers: its graphics-card
// painting would run on a software rasterizer, at several times the CPU for the same picture.
// A choice already in the environment stays. Answers whether the machine has a graphics
// device. Before the first web view, while the process has one thread.
bool choose_web_painting(const std::filesystem::path& dri = "/dev/dri");

// A page table served under a scheme, host "localhost"; the app's own or a test's.
struct ServedPage {
  std::string scheme;
  std::span<const PageAsset> table;
};

struct WindowParts {
  std::vector<ServedPage> pages;             // the first is the app's own
  std::vector<std::string> allowed_origins;  // besides the app origin
  // Off without a graphics device: every composite of the page's layers would then be a
  // software one over the whole view, 30-45 ms of CPU however little changed, where drawing
  // the page in one layer repaints only what changed.
  bool composited = true;
};

// The window "main" and what it needs; one per process.
class MainWindow {
 public:
  MainWindow(Shell& shell, GtkApplication* app, WindowParts parts);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows, restores and focuses the window, building it when there is none.
  void show();
  // Destroys the window and its page; the next show() builds them again.
  void destroy();
  std::expected<void, std::string> set_zoom(double factor);
  // The payload as the shell event "engine" to the page, as a function argument.
  void emit(const nlohmann::json& payload);

  // How the window asks the application to end with an exit code.
  std::function<void(int)> exit_app;
  GtkWindow* window() const { return window_; }
  // Whether the window exists (shown or hidden); any thread may ask, the main thread sets it.
  bool exists() const { return exists_.load(std::memory_order_acquire); }
  WebKitWebView* view() const { return view_; }

  // The app origin's address for a path ("/" when empty).
  static std::string app_uri(std::string_view path = "/");

  // Whether a navigation to the address is allowed, and whether the view may use the
  // commands while it shows the address.
  bool may_navigate(std::string_view uri) const;
  bool may_command(std::string_view uri) const;

 private:
  void build();
  WebKitWebContext* context();
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  void on_destroyed();

  Shell& shell_;
  GtkApplication* app_;
  WindowParts parts_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> exists_{false};  // window_ != nullptr, for the other threads
  WindowState state_;                // as the window system last reported it
};

// 2 seconds after the window went (unless the program stops first): the idle database
// connections give back their page cache.
void release_db_memory_later(Shell& shell);

// Answers one request of a page scheme from the table: the asset with its type, the policy
// on the document, 404 for a missing file.
void answer_page_request(WebKitURISchemeRequest* request, std::span<const PageAsset> table);

}  // namespace quorvix::desktop
