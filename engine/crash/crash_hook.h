#pragma once

// The hook the shell installs at start-up: a failure leaves "crash.json" in the data folder.

#include <filesystem>
#include <string_view>

namespace quorvix::engine {

// Installs the terminate handler (full report, logged) and the fatal-signal handlers (a report
// prepared now and written without allocating), each passing on to the one it replaced.
void install_crash_hook(const std::filesystem::path& data_dir);

// The terminate path's work: logs "crash at {location}: {scrubbed message}" and writes the
// report with the message "{message} ({location})".
void report_crash(const std::filesystem::path& data_dir, std::string_view message,
                  std::string_view location);

// A task that failed with an exception, while the program goes on: with the hook installed
// the crash is logged and reported as at "task", so the page offers it; otherwise it is one
// "task failed: " line.
void report_task_failure(std::string_view message);

// Puts back the handlers that the hook replaced; tests only, the program keeps its hook.
void remove_crash_hook();

// The signal path's work, safe inside a signal handler: writes the report prepared for the
// signal; false when the hook is not installed or the signal is not one it handles.
bool write_signal_report(int signal) noexcept;

}  // namespace quorvix::engine
