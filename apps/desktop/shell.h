#pragma once

// What the shell's commands, handlers and tasks share: the three shell states, the engine
// handle once it opened, and the parts that tests replace.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/autostart.h"
#include "apps/desktop/desktop.h"
#include "engine/api/written_answer.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/launch/launch.h"
#include "engine/locked.h"
#include "engine/task_group.h"

namespace quorvix::desktop {

// An answer for the page: its value, and for a written answer the engine's kept text, which
// the reply sends as it is rather than a copy of it in the value.
struct PageAnswer : nlohmann::json {
  PageAnswer(nlohmann::json value = {}, engine::api::KeptText text = {})
      : nlohmann::json(std::move(value)), kept(std::move(text)) {}
  engine::api::KeptText kept;
};

// An engine request of the page: the method and the argument text as the page wrote it.
using Dispatcher = std::function<engine::ApiResult<PageAnswer>(
    engine::Engine& engine, std::string_view method, std::string_view args_text)>;

// The request interface with the page as the caller.
Dispatcher page_dispatcher();

// A store picture's bytes by its address, or why there are none.
using PictureFetch = std::function<std::expected<std::string, std::string>(
    engine::Engine& engine, std::string_view address)>;

// Milliseconds on a clock that never goes back.
using Monotonic = std::function<std::int64_t()>;

// The one update ready to install: the feed's record and the verified package's bytes.
struct PendingUpdate {
  std::string version;
  std::string url;
  std::string signature;  // the Base64 of the minisign signature file
  std::shared_ptr<const std::string> package;
};

// An update this program could not put in place (its folder is not the user's own, say): it
// is not downloaded again, and the page tells how to install it by hand.
struct RefusedUpdate {
  std::string version;
  std::filesystem::path program;  // the file it should have replaced
  std::string reason;
};

// Where updates come from and go. Tests point the feed at a server of their own.
struct UpdateParts {
  std::string public_key;               // none: the release key
  std::string feed_base;                // none: the maker's server of the engine
  std::vector<std::string> connect_to;  // CURLOPT_CONNECT_TO entries; none: the engine's
  std::string ca_pem;                   // trusted in place of the system's; none: the engine's
  std::filesystem::path program;        // none: the running program's own file
};

struct ShellParts {
  engine::LaunchParts launch;            // tests point the engine's stores at a fake
  std::shared_ptr<Autostart> autostart;  // none: the XDG autostart entry
  Dispatcher dispatch;                   // none: page_dispatcher()
  std::shared_ptr<Desktop> desktop;      // none: the dialogs, GIO and libnotify
  PictureFetch picture_fetch;            // none: the engine's store picture fetch
  Monotonic monotonic;                   // none: the steady clock
  UpdateParts update;
  bool development = false;  // the page's development origin is allowed too
};

// What the commands and tasks ask of the application's window and run loop. The
// application sets it before the page can run; the window calls are made on the main
// thread, `has_window` and `emit` on any.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has_window() = 0;
  virtual std::expected<void, std::string> set_zoom(double factor) = 0;
  virtual void show_window() = 0;
  virtual void destroy_window() = 0;
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  // The payload as the shell event "engine" to the page, when there is one.
  virtual void emit(const nlohmann::json& payload) = 0;
};

struct NextPage {
  nlohmann::json page;  // {"to": path}
  std::int64_t at = 0;  // milliseconds of the shell's monotonic clock
};

// How long a remembered page waits for the page to take it.
inline constexpr std::int64_t kNextPageMs = 600'000;

// The page's task commands: a few workers, and a queue behind them for a burst.
inline constexpr engine::TaskLimits kCommandLimits{16, 1024};
// The page's pictures: a screen of icons asks for hundreds at once.
inline constexpr engine::TaskLimits kPictureLimits{8, 4096};

class Shell {
 public:
  explicit Shell(ShellParts parts);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  engine::Locked<std::optional<PendingUpdate>> ready;
  engine::Locked<std::optional<RefusedUpdate>> refused;  // the last update that could not install
  engine::Locked<std::optional<NextPage>> next;
  engine::Locked<std::optional<engine::ApiError>> broken;
  engine::Locked<std::vector<std::filesystem::path>> saved_files;  // by save_file, this run

  // Once set it stays for the life of the process.
  void set_engine(std::shared_ptr<engine::Engine> engine);
  std::shared_ptr<engine::Engine> engine() const;

  ShellParts& parts() { return parts_; }
  Autostart& autostart() { return *parts_.autostart; }
  const Dispatcher& dispatcher() const { return parts_.dispatch; }
  Desktop& desktop() { return *parts_.desktop; }
  const PictureFetch& picture_fetch() const { return parts_.picture_fetch; }
  std::int64_t monotonic_ms() const { return parts_.monotonic(); }

  // The window's side; none until the application sets it (and in tests without one).
  WindowHost* host = nullptr;
  // Whether the tray icon is shown on a tray host now (main thread writes). Without one there
  // is no way back to a closed window, so a close ends the program.
  std::atomic<bool> tray_shown{false};
  // The tray's menu refresh, false when there is no tray icon; none until the tray plugs in.
  std::function<bool()> refresh_tray;
  // Looks for an update and answers the version ready afterwards, or why it could not;
  // none while this build has no updater.
  std::function<std::expected<std::optional<std::string>, std::string>()> check_update;
  // The shell's own tasks (the update loop, the event watcher, the tray's work).
  engine::TaskGroup& tasks() { return tasks_; }
  // The page's task commands, on a few workers of their own.
  engine::TaskGroup& commands() { return commands_; }
  // The page's pictures, on a few workers of their own.
  engine::TaskGroup& pictures() { return pictures_; }
  // Stops and joins them all, the page's commands and pictures first.
  void stop_tasks();
  // A file dialog is open: it holds its command's worker until the user answers it, so there
  // is at most one.
  std::atomic<bool> dialog_open{false};

  std::filesystem::path data_dir;
  std::filesystem::path program;  // the running program's file, read at start
  std::vector<std::string> args;  // of this start

 private:
  ShellParts parts_;
  mutable std::mutex engine_mutex_;
  std::shared_ptr<engine::Engine> engine_;
  engine::TaskGroup tasks_;
  engine::TaskGroup commands_{kCommandLimits};
  engine::TaskGroup pictures_{kPictureLimits};
};

// The engine handle, else the error its opening left in Broken, else DATA_DAMAGED "The data
// file could not be opened.".
engine::ApiResult<std::shared_ptr<engine::Engine>> engine_or_broken(const Shell& shell);

}  // namespace quorvix::desktop
