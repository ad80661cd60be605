// quorvix-bridge: serves the built page and a real engine on 127.0.0.1 for the browser.
//   quorvix-bridge --data FOLDER [--port N] [--page FOLDER] [--fake-store]
//                  [--make-keywords N --make-days D] [--make-reviews R]
// With --make-keywords or --make-reviews (test mode only) it first fills the data folder with
// a product of N keywords, D days of answers each and R reviews of its App Store app.
// Prints the address on one line once it listens, as the first line of standard output; logs
// to standard error; ends on SIGINT or SIGTERM.
// In the test mode each line "days N" on standard input moves the engine's clock N days from
// the wall clock (checks then land on that day), answered by the same line on standard output.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "apps/bridge/bridge_server.h"
#include "apps/bridge/history_maker.h"
#include "engine/engine.h"
#include "engine/launch/launch.h"
#include "engine/settings/secrets.h"
#include "testing/test_store.h"

namespace {

using namespace quorvix;

struct Args {
  std::filesystem::path data;
  std::filesystem::path page = QUORVIX_PAGE_DIR;
  int port = 0;
  bool fake_store = false;
  bridge::HistoryPlan history;
};

constexpr std::string_view kUsage =
    "usage: quorvix-bridge --data FOLDER [--port N] [--page FOLDER] [--fake-store]\n"
    "                      [--make-keywords N --make-days D] [--make-reviews R]\n";

std::optional<int> count_arg(const char* text, long most) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 0 || n > most) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<Args> read_args(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--data" && has_value) {
      args.data = argv[++i];
    } else if (arg == "--page" && has_value) {
      args.page = argv[++i];
    } else if (arg == "--port" && has_value) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return std::nullopt;
      args.port = static_cast<int>(port);
    } else if ((arg == "--make-keywords" || arg == "--make-days") && has_value) {
      auto n = count_arg(argv[++i], arg == "--make-days" ? 400 : 100'000);
      if (!n) return std::nullopt;
      (arg == "--make-days" ? args.history.days : args.history.keywords) = *n;
    } else if (arg == "--make-reviews" && has_value) {
      auto n = count_arg(argv[++i], 200'000);
      if (!n) return std::nullopt;
      args.history.reviews = *n;
    } else if (arg == "--fake-store") {
      args.fake_store = true;
    } else {
      return std::nullopt;
    }
  }
  if (args.data.empty()) return std::nullopt;
  // Made data stays away from the real stores.
  const bool makes = args.history.keywords > 0 || args.history.reviews > 0;
  if (makes && !args.fake_store) return std::nullopt;
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output carries only the address (and the test mode's answers); the log goes to
  // standard error. Set before any thread starts, so that no line can come before it.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("bridge"));
  auto args = read_args(argc, argv);
  if (!args) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  // The signals end the process only through sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<testing::TestStore> test_store;
  engine::LaunchParts parts;
  if (args->fake_store) {
    test_store = std::make_unique<testing::TestStore>();
    parts = test_store->launch_parts();
    if (args->history.keywords > 0 || args->history.reviews > 0) {
      std::string failed = bridge::make_history(args->data, parts.engine, args->history);
      if (!failed.empty()) {
        fmt::print(stderr, "bridge: the data could not be made: {}\n", failed);
        return 1;
      }
    }
  } else {
    parts.engine.secrets = std::make_shared<engine::SecretServiceStore>();
  }
  bridge::OpenedEngine opened = engine::launch_engine(args->data, std::move(parts));
  if (!opened) {
    fmt::print(stderr, "engine: {}\n", engine::fmt_api_error(opened.error()));
  }

  bridge::BridgeServer server(opened, {.port = args->port, .page_dir = args->page});
  if (!server.start()) {
    fmt::print(stderr, "bridge: port {} cannot be used\n", args->port);
    if (opened) engine::stop_engine(**opened);
    return 1;
  }
  fmt::print("http://127.0.0.1:{}/\n", server.port());
  std::fflush(stdout);
  if (test_store) {
    // Detached: it may sit in a read of standard input when the process ends.
    std::thread([moved = test_store->days_moved] {
      for (std::string line; std::getline(std::cin, line);) {
        auto days = testing::moved_days(line);
        if (!days) continue;
        moved->store(*days);
        fmt::print("days {}\n", *days);
        std::fflush(stdout);
      }
    }).detach();
  }

  int signal = 0;
  sigwait(&signals, &signal);
  server.stop();
  if (opened) engine::stop_engine(**opened);
  return 0;
}
