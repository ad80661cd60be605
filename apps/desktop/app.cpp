#include "apps/desktop/app.h"

#include <glib-unix.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "apps/desktop/identity.h"
#include "apps/desktop/main_loop.h"
#include "apps/desktop/page_assets.h"
#include "apps/desktop/setup.h"
#include "apps/desktop/switches.h"
#include "apps/desktop/tray.h"
#include "apps/desktop/updater.h"
#include "engine/settings/secrets.h"
#include "mcp/stdio_bridge.h"

namespace quorvix::desktop {

class App;

// The window's side of the shell in the program.
class AppHost final : public WindowHost {
 public:
  explicit AppHost(App& app) : app_(app) {}
  bool has_window() override;
  std::expected<void, std::string> set_zoom(double factor) override;
  void show_window() override;
  void destroy_window() override;
  void exit(int code) override;
  void restart() override;
  void emit(const nlohmann::json& payload) override;

 private:
  App& app_;
};

class App {
 public:
  App(std::vector<std::string> args, AppParts parts)
      : shell(std::move(parts.shell)),
        window_parts(std::move(parts.window)),
        engine_opened(std::move(parts.engine_opened)),
        after_setup(std::move(parts.after_setup)) {
    shell.args = std::move(args);
    if (window_parts.pages.empty()) {
      window_parts.pages.push_back({std::string(kAppScheme), page_assets()});
    }
    shell.host = &host;
  }
  ~App() { shell.host = nullptr; }

  Shell shell;
  WindowParts window_parts;
  std::function<void(engine::Engine&)> engine_opened;
  std::function<void(App&)> after_setup;
  GtkApplication* gtk = nullptr;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<TrayIcon> tray;
  bool set_up = false;
  bool restart = false;
  int exit_code = 0;
  AppHost host{*this};
};

// The update loop asks from its own thread: the window's flag, never its GTK pointer. The
// MainWindow itself lives from before the run loop until after the tasks have ended.
bool AppHost::has_window() { return app_.window && app_.window->exists(); }

std::expected<void, std::string> AppHost::set_zoom(double factor) {
  return app_.window->set_zoom(factor);
}

void AppHost::show_window() { app_.window->show(); }

void AppHost::destroy_window() { app_.window->destroy(); }

namespace {

// Runs on the main thread: at once when called there inside the loop, else from its loop.
void on_main(std::function<void()> work) {
  on_main_loop(
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void AppHost::exit(int code) {
  on_main([app = &app_, code] { quit_app(*app, code); });
}

void AppHost::restart() {
  on_main([app = &app_] {
    app->restart = true;
    quit_app(*app, 0);
  });
}

void AppHost::emit(const nlohmann::json& payload) {
  struct Emit {
    App* app;
    nlohmann::json payload;
  };
  on_main_loop(
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Emit*>(data);
        if (e->app->window) e->app->window->emit(e->payload);
        return G_SOURCE_REMOVE;
      },
      new Emit{&app_, payload}, [](gpointer data) { delete static_cast<Emit*>(data); });
}

Shell& shell_of(App& app) { return app.shell; }
MainWindow& window_of(App& app) { return *app.window; }

void quit_app(App& app, int code) {
  app.exit_code = code;
  if (auto engine = app.shell.engine()) {
    engine->stopping = true;
    engine->wake.raise();
  }
  g_application_quit(G_APPLICATION(app.gtk));
}

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The libraries' own messages go to the log file at info and above.
GLogWriterOutput write_glib_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer) {
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (fields[i].length >= 0 || !fields[i].value) continue;
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    spdlog::error("{}: {}", domain, message);
  } else if (level & G_LOG_LEVEL_WARNING) {
    spdlog::warn("{}: {}", domain, message);
  } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    spdlog::info("{}: {}", domain, message);
  }
  return G_LOG_WRITER_HANDLED;
}

// The identity and the page's policy, made once on a thread with a large stack.
bool make_context(const WindowParts& parts) {
  struct Work {
    const WindowParts* parts;
    bool ok = false;
  } work{&parts};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto& w = *static_cast<Work*>(data);
        const auto& table = w.parts->pages.front().table;
        w.ok = !page_policy(table).empty() &&
               std::ranges::is_sorted(table, {}, [](const PageAsset& a) { return a.path; });
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  if (started != 0) return false;
  pthread_join(thread, nullptr);
  return work.ok;
}

// The tray icon, the watcher's refresh, its first menu (no moves) and the first full menu 2
// seconds on. The menus are read on a task: the window shows before them, whatever holds the
// database's readers.
void start_tray(App& app, engine::Engine& engine) {
  app.shell.tasks().spawn([&app](std::stop_token stop) { update_loop(app.shell, stop); });
  app.tray = TrayIcon::create(app.shell, app.shell.data_dir);
  if (!app.tray) return;
  TrayIcon* tray = app.tray.get();
  app.shell.refresh_tray = [tray] { return tray->refresh(); };
  // The shell holds the engine until its tasks have ended.
  app.shell.tasks().spawn([tray, &engine](std::stop_token stop) {
    tray->refresh(engine, false);
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    if (!woken.wait_for(lock, stop, std::chrono::seconds(2), [] { return false; })) {
      if (!stop.stop_requested()) tray->refresh();
    }
  });
}

void setup_app(App& app) {
  auto logged = setup_logging(app.shell);
  if (!logged) {
    fmt::print(stderr, "Quorvix could not start: {}\n", logged.error());
    app.exit_code = kFatalExit;
    return;
  }
  static std::once_flag glib_routed;
  std::call_once(glib_routed, [] { g_log_set_writer_func(write_glib_log, nullptr, nullptr); });
  setup_engine(app.shell, [&app](engine::Engine& engine) {
    if (app.engine_opened) app.engine_opened(engine);
    start_tray(app, engine);
  });
  app.set_up = true;
  g_application_hold(G_APPLICATION(app.gtk));  // no window is no reason to end
  if (!quiet_start(app.shell.data_dir, app.shell.args)) app.window->show();
  if (app.after_setup) app.after_setup(app);
}

// The same program again with the arguments of this start, in place of this process: the
// file it started from, which an installed update has replaced (/proc/self/exe still names
// the old one).
void restart_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv.data());
  spdlog::error("window: the program could not start again: {}", std::strerror(errno));
}

void on_second_start(App& app, std::span<const std::string> args) {
  if (has_switch(args, kQuietSwitch)) return;
  app.window->show();
}

int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (!g_application_command_line_get_is_remote(line)) {
    if (!app.set_up) setup_app(app);
    return 0;
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  const auto args = arguments_of(argc, argv);
  g_strfreev(argv);
  on_second_start(app, args);
  return 0;
}

gboolean on_stop_signal(gpointer data) {
  quit_app(*static_cast<App*>(data), 0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_main(std::vector<std::string> args, AppParts parts) {
  if (has_switch(args, kMcpSwitch)) {
    // The AI client's end: relay to the running program's endpoint, starting it when none
    // answers. The real path, so that the program started is this one.
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = "/proc/self/exe";
    // The AI client waits for the token as long as the keyring's prompt does.
    return mcp::stdio_bridge(
        {self, std::make_shared<engine::SecretServiceStore>(), mcp::bridge_data_folder()});
  }
  const bool graphics_device = choose_web_painting();
  App app(args, std::move(parts));
  app.window_parts.composited = graphics_device;
  {
    std::error_code ec;
    app.shell.program = std::filesystem::read_symlink("/proc/self/exe", ec);
  }
  app.shell.check_update = [&app] { return check_for_update(app.shell); };
  if (!make_context(app.window_parts)) {
    fmt::print(stderr, "Quorvix could not start: making the application context failed\n");
    return kFatalExit;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "Quorvix could not start: there is no display to show its window on\n");
    return kFatalExit;
  }
  app.gtk = gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  if (!app.gtk) {
    fmt::print(stderr, "Quorvix could not start: the application could not be made\n");
    return kFatalExit;
  }
  app.window = std::make_unique<MainWindow>(app.shell, app.gtk, app.window_parts);
  app.window->exit_app = [&app](int code) { quit_app(app, code); };
  g_signal_connect(app.gtk, "command-line", G_CALLBACK(on_command_line), &app);
  const guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, &app);
  const guint terminate = g_unix_signal_add(SIGTERM, on_stop_signal, &app);

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int status =
      g_application_run(G_APPLICATION(app.gtk), static_cast<int>(args.size()), argv.data());

  g_source_remove(interrupt);
  g_source_remove(terminate);
  if (auto engine = app.shell.engine()) engine::stop_engine(*engine);
  cancel_open_dialogs();
  app.shell.stop_tasks();
  app.shell.refresh_tray = nullptr;
  app.tray.reset();
  app.window.reset();
  g_object_unref(app.gtk);
  if (app.restart) restart_program(app.shell.program, app.shell.args);
  return app.set_up || app.exit_code != 0 ? app.exit_code : status;
}

}  // namespace quorvix::desktop
