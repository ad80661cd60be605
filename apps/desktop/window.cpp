/*
 * Shows the app's page in a GTK window with a WebKit view, serves the page's files under its own
 * URI schemes and carries messages between page and program. show() builds the window when there
 * is none; the "destroy" signal ends in on_destroyed(), which clears the pointers, so a later
 * show() builds anew on the same web context. A page message goes through on_message to
 * handle_message, and its answer returns by way of send_reply on the main loop. The GTK callbacks
 * keep state_ current while the window lives, and it is saved when the window goes. Widgets are
 * touched on the main thread; other threads may read only exists_.
 */
#include "apps/desktop/window.h"

#include <libsoup/soup.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/commands.h"
#include "apps/desktop/identity.h"
#include "apps/desktop/main_loop.h"
#include "apps/desktop/picture_scheme.h"
#include "embedded/_128x128_2x_png.h"
#include "embedded/_128x128_png.h"
#include "embedded/_32x32_png.h"
#include "embedded/shim_js.h"

namespace quorvix::desktop {

namespace {

// The first pair is the size when no earlier state was remembered; the second is the floor for a
// remembered size and the view's own size request.
constexpr int kWidth = 1440, kHeight = 900, kMinWidth = 1180, kMinHeight = 720;

// A bare prefix test is not enough: with an origin ending in "localhost", "localhost/x" and
// "localhost?x" match, but "localhost2" does not, because the next character has to end the host.
// The size comparison comes first, so the character after the origin is read only when there is
// one.
bool same_origin(std::string_view uri, std::string_view origin) {
  return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                     uri[origin.size()] == '?' || uri[origin.size()] == '#');
}

void finish_with(WebKitURISchemeRequest* request, int status, std::string body,
                 std::string_view type, const std::string* policy) {
  const gsize size = body.size();
  // The body is copied into GLib memory because the GBytes frees what it takes with g_free, which
  // must not touch a std::string's buffer. The explicit size keeps zero bytes inside pictures and
  // fonts.
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Request, response and stream hold references of their own by now, so these drop just the ones
  // made here; without them every served file would leak.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// What on_scheme_request needs for one scheme, owned by the web context's registration. The table
// is only a view: the assets behind it must outlive the context. The policy text is worked out
// once, at registration.
struct PageScheme {
  std::span<const PageAsset> table;
  std::string policy;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& page = *static_cast<PageScheme*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path gets the same asset as "/".
  const PageAsset* asset = resolve_asset(page.table, path ? path : "/");
  if (!asset) {
    finish_with(request, 404, "Not found", "text/plain; charset=utf-8", nullptr);
    return;
  }
  // Assets are stored packed; one that does not unpack answers 500, which keeps it apart from a
  // name missing in the table (404).
  auto plain = unpack_asset(*asset);
  if (!plain) {
    finish_with(request, 500, "The file could not be read", "text/plain; charset=utf-8", nullptr);
    return;
  }
  // The content security policy governs a document, so scripts, styles and pictures go out without
  // it.
  const bool document = asset->path.ends_with(".html");
  finish_with(request, 200, std::move(*plain), content_type_for(asset->path),
              document ? &page.policy : nullptr);
}

// One page message waiting for its answer; the reply goes back on the main thread.
struct PendingReply {
  // Both pointers are references this struct owns until send_reply gives them back; they keep the
  // reply and its script context alive after on_message has returned.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string text;
};

gboolean send_reply(gpointer data) {
  // Takes the ownership back from the main loop, so the struct is freed on return. The source
  // removes itself and therefore runs once per answer.
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(pending->js, pending->text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  return G_SOURCE_REMOVE;
}

struct HandlerData {
  Shell* shell;
  MainWindow* window;
};

// Answers a page message, possibly long after this returns: TRUE tells WebKit that the reply was
// taken over. The sender is judged by the address the view shows now, since may_navigate also lets
// in pages that may not use commands.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& [shell, window] = *static_cast<HandlerData*>(data);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
                                   {}};
  // Must be called exactly once. The first call hands `pending` to the main loop, where send_reply
  // deletes it: a second call would write to freed memory, and no call would leak it and leave the
  // page waiting.
  auto answer = [pending](CommandResult result) {
    pending->text = reply_text(result);
    on_main_loop(send_reply, pending, nullptr);
  };
  const char* uri = window->view() ? webkit_web_view_get_uri(window->view()) : nullptr;
  // The string test comes before the conversion below, so an object sent by the page is refused
  // instead of being turned into text.
  if (!uri || !window->may_command(uri) || !jsc_value_is_string(value)) {
    answer(std::unexpected(CommandFailure{"the commands answer the app's own page only"}));
    return TRUE;
  }
  // Read in place: a message far too large is refused by its length before anything parses it.
  char* text = jsc_value_to_string(value);
  handle_message(*shell, text ? std::string_view(text) : std::string_view(), std::move(answer));
  // The command handler got only a view of this text, so nothing may hold on to it beyond that
  // call.
  g_free(text);
  return TRUE;
}

// FALSE leaves the decision to WebKit, which goes ahead; TRUE means it was settled here. Requests
// for a new window are dropped whatever their address, and so is a navigation without an address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto* window = static_cast<MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && window->may_navigate(uri)) return FALSE;
  spdlog::info("window: a navigation away from the page was refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The program's own icon at the sizes it ships with, for the title bar, the task switcher and
// the window list; none (with a warning) when a picture does not read.
GList* window_icons() {
  GList* icons = nullptr;
  for (const std::string_view png :
       {embedded::_32x32_png, embedded::_128x128_png, embedded::_128x128_2x_png}) {
    GError* error = nullptr;
    // The picture bytes are neither copied nor freed (the null destroy function): they are
    // embedded in the program. The pixbuf is fully decoded on return, so the stream can go at
    // once.
    GInputStream* stream = g_memory_input_stream_new_from_data(png.data(), png.size(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
    g_object_unref(stream);
    if (!pixbuf) {
      spdlog::warn("window: failed to load the default window icon: {}",
                   error ? error->message : "no picture");
      if (error) g_error_free(error);
      // One unreadable picture discards those already loaded, so the caller gets the full set or
      // none.
      g_list_free_full(icons, g_object_unref);
      return nullptr;
    }
    icons = g_list_append(icons, pixbuf);
  }
  return icons;
}

}  // namespace

// Looks for names such as "renderD128"; a "card0" alone does not count. A folder that is missing
// or cannot be read sets the error code and so counts as no device.
bool has_graphics_device(const std::filesystem::path& dri) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool choose_web_painting(const std::filesystem::path& dri) {
  const bool device = has_graphics_device(dri);
  if (!device) {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    // Without a render node the buffer-sharing renderer falls back to shared memory through a
    // software graphics stack; the plain hand-over of painted pages draws the first page sooner.
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  return device;
}

MainWindow::MainWindow(Shell& shell, GtkApplication* app, WindowParts parts)
    : shell_(shell), app_(app), parts_(std::move(parts)) {}

MainWindow::~MainWindow() {
  // Destroying the window runs on_destroyed() before this returns, and that uses shell_ to save
  // the state and start a task, so the shell must outlive this object. The context goes last,
  // after the view that uses it.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  if (context_) g_object_unref(context_);
}

std::string MainWindow::app_uri(std::string_view path) {
  if (path.empty()) path = "/";
  // Origin and path are joined with nothing between them, so a path has to bring its leading
  // slash.
  return fmt::format("{}{}", kAppOrigin, path);
}

// Narrower than may_navigate: a page from allowed_origins may be shown but gets no commands. The
// development origin counts only in a development run.
bool MainWindow::may_command(std::string_view uri) const {
  return same_origin(uri, kAppOrigin) ||
         (shell_.parts().development && same_origin(uri, kDevOrigin));
}

bool MainWindow::may_navigate(std::string_view uri) const {
  if (may_command(uri)) return true;
  for (const std::string& origin : parts_.allowed_origins) {
    if (same_origin(uri, origin)) return true;
  }
  return false;
}

WebKitWebContext* MainWindow::context() {
  // Made once and kept across windows, so the schemes are registered a single time and a rebuilt
  // window finds the same website data.
  if (context_) return context_;
  const std::string data = (shell_.data_dir / "webview").string();
  const std::string cache = (shell_.data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const ServedPage& page : parts_.pages) {
    // Secure makes the scheme count as a secure origin, as https does; CORS-enabled lets
    // cross-origin requests to it follow the usual CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, page.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page.scheme.c_str());
    // The context owns this from here on and deletes it through the function passed with the
    // registration.
    auto* scheme = new PageScheme{page.table, page_policy(page.table)};
    webkit_web_context_register_uri_scheme(
        context_, page.scheme.c_str(), on_scheme_request, scheme,
        [](gpointer data) { delete static_cast<PageScheme*>(data); });
  }
  register_picture_scheme(shell_, context_);
  return context_;
}

// The order matters: script and message handler are in the content manager before the view exists,
// and the signals are connected before the page loads, so the page's first script already finds
// the shim and its first navigation is already checked.
void MainWindow::build() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string shim(embedded::shim_js);
  const std::string allowed = fmt::format("{}/*", kAppOrigin);
  const std::string dev_allowed = fmt::format("{}/*", kDevOrigin);
  // WebKit reads the list up to the first null. Outside development the second entry is that null;
  // in development the third one is. The shim thus goes to the same origins that may_command
  // accepts.
  const char* allow_list[] = {allowed.c_str(),
                              shell_.parts().development ? dev_allowed.c_str() : nullptr, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvix",
                                                                         nullptr);
  // The closure's destroy function frees the HandlerData together with the content manager.
  g_signal_connect_data(
      content, "script-message-with-reply-received::quorvix", G_CALLBACK(on_message),
      new HandlerData{&shell_, this},
      [](gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }, GConnectFlags{});

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, shell_.parts().development);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (!parts_.composited) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);

  window_ = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window_, std::string(kProductName).c_str());
  if (GList* icons = window_icons()) {
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
  }
  const auto remembered = load_window_state(shell_.data_dir);
  state_ = remembered.value_or(WindowState{kWidth, kHeight, {}, {}, false});
  // A remembered 900 x 1000 opens as 1180 x 1000: each side is raised to its minimum by itself.
  gtk_window_set_default_size(window_, std::max(state_.width, kMinWidth),
                              std::max(state_.height, kMinHeight));
  // The position is set only when both halves are known; without a remembered state the window
  // manager places the window.
  if (state_.x && state_.y) gtk_window_move(window_, *state_.x, *state_.y);
  if (state_.maximized) gtk_window_maximize(window_);
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Dropped files would open as file addresses; drag and drop inside the page stays.
  gtk_drag_dest_unset(GTK_WIDGET(window_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<MainWindow*>(data)->on_destroyed();
                   }),
                   this);
  // Pairs with the acquire load in exists(), which other threads call.
  exists_.store(true, std::memory_order_release);
  webkit_web_view_load_uri(view_, app_uri().c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // While maximized, the size and position stay as they were: a 1440 x 900 window maximized on a
  // larger screen is remembered as 1440 x 900 plus the maximized flag.
  if (!self->window_ || self->state_.maximized) return FALSE;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(self->window_, &width, &height);
  gtk_window_get_position(self->window_, &x, &y);
  self->state_.width = width;
  self->state_.height = height;
  self->state_.x = x;
  self->state_.y = y;
  return FALSE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Only the maximized bit is kept; minimizing or full screen leaves no trace in the remembered
  // state.
  self->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// The close table: no engine lets it close; no tray icon ends the program; the first close
// after the first steps asks the page; otherwise keepRunning decides between exiting and
// closing to the background.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto engine = self->shell_.engine();
  if (!engine) return FALSE;
  // With no tray icon to come back through, a close ends the program as with keepRunning off,
  // and the question about the tray is not asked.
  if (!self->shell_.tray_shown) {
    // TRUE keeps GTK from destroying the window itself; ending is left to exit_app, and without
    // one set the close simply does nothing.
    if (self->exit_app) self->exit_app(0);
    return TRUE;
  }
  const engine::Settings settings = engine->settings.copy();
  if (!settings.close_asked && settings.onboarded) {
    // The window stays open while the page asks. close_window_command stores the answer along with
    // closeAsked, so later closes go on to the keepRunning test.
    self->emit(nlohmann::json{{"type", "ask-close"}});
    return TRUE;
  }
  if (!settings.keep_running) {
    if (self->exit_app) self->exit_app(0);
    return TRUE;
  }
  // GTK now destroys the window, which leads to on_destroyed(); the program runs on behind the
  // tray icon.
  return FALSE;
}

// Reached however the window goes: by a close, destroy() or the destructor. The state is saved
// before window_ is cleared, and a repeated "destroy" signal finds it null and does not save
// again. The view went with its parent window, so its pointer is only cleared.
void MainWindow::on_destroyed() {
  if (window_) save_window_state(shell_.data_dir, state_);
  exists_.store(false, std::memory_order_release);
  window_ = nullptr;
  view_ = nullptr;
  release_db_memory_later(shell_);
}

void MainWindow::destroy() {
  // No delete-event is sent this way, so the close table in on_delete is not consulted: nothing is
  // asked and the program does not end.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

std::expected<void, std::string> MainWindow::set_zoom(double factor) {
  if (!view_) return std::unexpected("there is no window");
  // The factor is passed on as it is; zoom_command has already limited it.
  webkit_web_view_set_zoom_level(view_, factor);
  return {};
}

void MainWindow::emit(const nlohmann::json& payload) {
  // Without a window the event is dropped, not kept for the next page.
  if (!view_) return;
  // A store text that is not valid UTF-8 must not stop the event.
  const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", "engine");
  g_variant_dict_insert(&args, "text", "s", text.c_str());
  // The text travels as an argument, so quotes or line breaks in it cannot break the script. The
  // "?." turns the call into nothing while the page has not set its handler yet.
  webkit_web_view_call_async_javascript_function(view_, "window.quorvixShellEvent?.(name, text);",
                                                 -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void release_db_memory_later(Shell& shell) {
  shell.tasks().spawn([&shell](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait lasts two seconds or until the stop request and
    // returns false in both cases; the next line tells them apart.
    if (never.wait_for(lock, stop, std::chrono::seconds(2), [] { return false; })) return;
    if (stop.stop_requested()) return;
    // The engine is asked for only after the wait, since it may have closed in the meantime.
    if (auto engine = shell.engine()) engine->db->release_idle_memory();
  });
}

void MainWindow::show() {
  // A window that exists is brought back, not rebuilt, so the page keeps what it was showing.
  if (window_) {
    gtk_window_deiconify(window_);
    gtk_window_present(window_);
    return;
  }
  build();
  if (!window_) {
    spdlog::error("window: {}", "the window could not be built");
    return;
  }
  gtk_window_present(window_);
}

}  // namespace quorvix::desktop
