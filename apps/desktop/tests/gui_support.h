#pragma once

// Driving the window in a test: running the main loop until something holds, scripts in
// the page, and screenshots of what a person sees.

#include <gtest/gtest.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace quorvix::desktop::testing {

// Runs the main loop until `done` holds; false after the time limit.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

// The value of an async function body run in the page, as JSON text (awaits promises);
// "error: …" when it threw.
inline std::string run_in_page(WebKitWebView* view, const std::string& body) {
  struct State {
    std::optional<std::string> result;
  } state;
  const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                              "})()); } catch (e) { return 'error: ' + JSON.stringify(e); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& s = *static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          s.result = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
          return;
        }
        char* text =
            jsc_value_is_undefined(value) ? g_strdup("undefined") : jsc_value_to_string(value);
        s.result = text;
        g_free(text);
        g_object_unref(value);
      },
      &state);
  EXPECT_TRUE(pump_until([&] { return state.result.has_value(); })) << body;
  return state.result.value_or("error: no answer");
}

inline bool page_loaded(WebKitWebView* view) {
  return view && !webkit_web_view_is_loading(view) &&
         run_in_page(view, "return document.readyState") == "\"complete\"";
}

// A PNG of the view's visible part in build/ui-screens/.
inline void screenshot(WebKitWebView* view, const std::string& name) {
  const auto folder = std::filesystem::path(QUORVIX_SOURCE_DIR) / "build" / "ui-screens";
  std::filesystem::create_directories(folder);
  struct State {
    bool done = false;
    std::string file;
  } state{false, (folder / name).string()};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& s = *static_cast<State*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface) {
          cairo_surface_write_to_png(surface, s.file.c_str());
          cairo_surface_destroy(surface);
        }
        s.done = true;
      },
      &state);
  EXPECT_TRUE(pump_until([&] { return state.done; }));
  EXPECT_TRUE(std::filesystem::exists(state.file)) << state.file;
}

// A plain HTTP server on loopback that counts what it is asked.
class CountingServer {
 public:
  CountingServer() {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("<p>outside</p>", "text/html");
    });
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    server_.stop();
    thread_.join();
  }
  std::atomic<int> hits{0};
  int port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace quorvix::desktop::testing
