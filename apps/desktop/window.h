#pragma once

// The main window with the web view that shows the embedded page: the app scheme, the
// commands' message handler with its shim, and the navigation policy.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/page_assets.h"
#include "apps/desktop/shell.h"

namespace quorvix::desktop {

// A page table served under a scheme, host "localhost"; the app's own or a test's.
struct ServedPage {
  std::string scheme;
  std::span<const PageAsset> table;
};

struct WindowParts {
  std::vector<ServedPage> pages;             // the first is the app's own
  std::vector<std::string> allowed_origins;  // besides the app origin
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
  GtkWindow* window() const { return window_; }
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

  Shell& shell_;
  GtkApplication* app_;
  WindowParts parts_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Answers one request of a page scheme from the table: the asset with its type, the policy
// on the document, 404 for a missing file.
void answer_page_request(WebKitURISchemeRequest* request, std::span<const PageAsset> table);

}  // namespace quorvix::desktop
