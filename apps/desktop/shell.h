#pragma once

// What the shell's commands, handlers and tasks share: the three shell states, the engine
// handle once it opened, and the parts that tests replace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/desktop/autostart.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/launch/launch.h"
#include "engine/locked.h"
#include "engine/task_group.h"

namespace quorvix::desktop {

// An engine request of the page: the method and the argument text as the page wrote it.
using Dispatcher = std::function<engine::ApiResult<nlohmann::json>(
    engine::Engine& engine, std::string_view method, std::string_view args_text)>;

// The request interface with the page as the caller.
Dispatcher page_dispatcher();

struct ShellParts {
  engine::LaunchParts launch;            // tests point the engine's stores at a fake
  std::shared_ptr<Autostart> autostart;  // none: the XDG autostart entry
  Dispatcher dispatch;                   // none: page_dispatcher()
  bool development = false;              // the page's development origin is allowed too
};

struct PendingUpdate {
  std::string version;
};

struct NextPage {
  nlohmann::json page;  // {"to": path}
  std::int64_t at = 0;  // Unix seconds
};

class Shell {
 public:
  explicit Shell(ShellParts parts);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  engine::Locked<std::optional<PendingUpdate>> ready;
  engine::Locked<std::optional<NextPage>> next;
  engine::Locked<std::optional<engine::ApiError>> broken;

  // Once set it stays for the life of the process.
  void set_engine(std::shared_ptr<engine::Engine> engine);
  std::shared_ptr<engine::Engine> engine() const;

  ShellParts& parts() { return parts_; }
  Autostart& autostart() { return *parts_.autostart; }
  const Dispatcher& dispatcher() const { return parts_.dispatch; }
  engine::TaskGroup& tasks() { return tasks_; }

  std::filesystem::path data_dir;
  std::vector<std::string> args;  // of this start

 private:
  ShellParts parts_;
  mutable std::mutex engine_mutex_;
  std::shared_ptr<engine::Engine> engine_;
  engine::TaskGroup tasks_;  // the page's task commands
};

// The engine handle, else the error its opening left in Broken, else DATA_DAMAGED "The data
// file could not be opened.".
engine::ApiResult<std::shared_ptr<engine::Engine>> engine_or_broken(const Shell& shell);

}  // namespace quorvix::desktop
