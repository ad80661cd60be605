#pragma once

// What the set-up decides apart from the window: the quiet start and the engine's opening.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "apps/desktop/shell.h"

namespace quorvix::desktop {

inline constexpr std::string_view kQuietMarker = "open-quietly";

// Deletes the marker; the start is quiet when that succeeded, else when "--quiet" is among
// the arguments.
bool quiet_start(const std::filesystem::path& data_dir, std::span<const std::string> args);

// The data folder, its "logs" and the day's log file, the process's logger and the crash hook.
// An error text ends the process.
std::expected<void, std::string> setup_logging(Shell& shell);

// Opens and starts the engine into the shell, or keeps the reason it did not open in Broken
// (with one "engine: " line in the log). `opened` runs once it opened, before the event
// watcher starts, so that what it plugs into the shell is there for the watcher.
void setup_engine(Shell& shell, const std::function<void(engine::Engine&)>& opened = {});

}  // namespace quorvix::desktop
