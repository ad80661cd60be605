/*
 * Leaves a crash report by two paths that share the prepared hook and the reported flag. A fatal
 * signal writes a text that was made at install, while terminate builds its report from the
 * exception in flight. The first of them to set the flag writes, so the abort that ends
 * on_terminate does not replace the fuller report. Task failures go past the flag, and without an
 * install they are only logged.
 */
#include "engine/crash/crash_hook.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <exception>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "engine/crash/crash_report.h"

namespace quorvix::engine {

namespace {

struct FatalSignal {
  int number;
  std::string_view name;
};

// The position in this array is also the index into Prepared's reports and previous.
constexpr std::array kFatalSignals = {
    FatalSignal{SIGSEGV, "SIGSEGV"}, FatalSignal{SIGBUS, "SIGBUS"},   FatalSignal{SIGFPE, "SIGFPE"},
    FatalSignal{SIGILL, "SIGILL"},   FatalSignal{SIGABRT, "SIGABRT"},
};

// Made at install, read only afterwards: the signal path may not allocate.
struct Prepared {
  std::filesystem::path data_dir;
  std::string file;  // the report's path
  std::array<std::string, kFatalSignals.size()> reports;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
};

// Read by any thread, also inside a signal handler.
std::atomic<Prepared*> prepared = nullptr;
std::terminate_handler previous_terminate = nullptr;
// Set once a full report is written, so the abort that follows keeps it.
std::atomic<bool> reported{false};

// The signal stays blocked while its handler runs, so the raised one arrives after the return and
// meets the action restored here. With no hook, SA_RESETHAND has already put back the default
// action.
void on_signal(int signal) {
  if (!reported.exchange(true)) write_signal_report(signal);
  Prepared* hook = prepared;
  for (std::size_t i = 0; hook && i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i].number == signal) sigaction(signal, &hook->previous[i], nullptr);
  }
  raise(signal);
}

// Rethrows the exception to learn its type. The text is empty when none is in flight, as when
// terminate is called directly, or when its type is not one of these.
std::string current_message() {
  std::exception_ptr failure = std::current_exception();
  if (!failure) return {};
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text ? text : "";
  } catch (...) {
    return {};
  }
}

void on_terminate() {
  Prepared* hook = prepared;
  if (hook && !reported.exchange(true))
    report_crash(hook->data_dir, current_message(), "terminate");
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

// The message goes to the file unscrubbed because crash_report scrubs it; only the log line needs
// its own scrub. "disk full" at "task" is stored as "disk full (task)".
void report_crash(const std::filesystem::path& data_dir, std::string_view message,
                  std::string_view location) {
  spdlog::error("crash at {}: {}", location, scrub_crash_text(message));
  write_crash_report(data_dir, fmt::format("{} ({})", message, location), "");
}

void report_task_failure(std::string_view message) {
  Prepared* hook = prepared;
  if (!hook) {
    spdlog::error("task failed: {}", scrub_crash_text(message));
    return;
  }
  // Tasks that fail together write one report after the other.
  static std::mutex writing;
  std::lock_guard lock(writing);
  report_crash(hook->data_dir, message, "task");
}

bool write_signal_report(int signal) noexcept {
  Prepared* hook = prepared;
  if (!hook) return false;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i].number != signal) continue;
    int fd = ::open(hook->file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string& report = hook->reports[i];
    std::size_t done = 0;
    // A write may take only part of the text, so the loop goes on from done; one that fails or
    // takes nothing ends it, and the result is false.
    while (done < report.size()) {
      ssize_t n = ::write(fd, report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == report.size();
  }
  return false;
}

void install_crash_hook(const std::filesystem::path& data_dir) {
  auto* made = new Prepared;  // lives as long as the process
  made->data_dir = data_dir;
  made->file = (data_dir / kCrashFile).string();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    made->reports[i] = crash_report(fmt::format("fatal signal {} (signal {})",
                                                kFatalSignals[i].name, kFatalSignals[i].number),
                                    "")
                           .dump();
  }
  Prepared* old = prepared;
  // Published before the first sigaction, so that a handler that runs at once finds its text.
  prepared = made;
  reported = false;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    struct sigaction before {};
    sigaction(kFatalSignals[i].number, &action, &before);
    // A second install keeps the handlers of the first as the ones to pass on to.
    made->previous[i] = old ? old->previous[i] : before;
  }
  std::terminate_handler before = std::set_terminate(on_terminate);
  // On a second install the replaced handler is on_terminate itself; keeping it would make
  // on_terminate call itself without end.
  if (!old) previous_terminate = before;
}

void remove_crash_hook() {
  // The null left here makes a second removal do nothing and lets a later install record the
  // handlers afresh.
  Prepared* hook = prepared.exchange(nullptr);  // kept alive: a signal may be reading it
  if (!hook) return;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i].number, &hook->previous[i], nullptr);
  }
  std::set_terminate(previous_terminate);
  previous_terminate = nullptr;
}

}  // namespace quorvix::engine
