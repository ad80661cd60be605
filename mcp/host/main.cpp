// The engine and the MCP server with no window, for tests: "--mcp" runs the stdio bridge as
// the program does; otherwise it serves the data folder of HOME (or XDG_DATA_HOME) until
// SIGTERM or SIGINT. "--ai-port N" stores that port first. Store traffic goes nowhere.

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "engine/caller.h"
#include "engine/data_folder.h"
#include "engine/launch/launch.h"
#include "engine/settings/settings_update.h"
#include "mcp/host/file_secrets.h"
#include "mcp/server.h"
#include "mcp/stdio_bridge.h"

namespace {

using namespace quorvix;

// Every outside host goes to a loopback port where nothing listens.
const std::vector<std::string> kNowhere = {"::127.0.0.1:1"};

std::filesystem::path own_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

int serve(const std::filesystem::path& folder, std::optional<int> port) {
  // Standard output carries only the address.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("host"));
  if (!engine::create_data_folder(folder)) {
    std::fputs("the data folder cannot be made\n", stderr);
    return 1;
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked before any thread starts, so that only sigwait below takes them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<mcp::FileSecretStore>(folder / "host-secrets.json");
  parts.engine.server.connect_to = kNowhere;
  parts.fetcher.http.connect_to = kNowhere;
  auto launched = engine::launch_engine(folder, std::move(parts));
  if (!launched) {
    std::fputs(fmt::format("{}\n", engine::fmt_api_error(launched.error())).c_str(), stderr);
    return 1;
  }
  engine::Engine& engine = **launched;
  if (port) {
    auto set = engine::update_settings(engine, engine::Caller::page(), {{"aiPort", *port}});
    if (!set) {
      std::fputs("the port cannot be stored\n", stderr);
      return 1;
    }
  }
  {
    std::ofstream pid(folder / "host.pid");
    pid << ::getpid();
  }
  auto events = engine.events.subscribe();
  mcp::start_mcp_server(engine);
  // The address on standard output once the server is up, for whoever started the host.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!engine.mcp_address.copy() && std::chrono::steady_clock::now() < deadline) {
    events.recv_until(deadline, {});
  }
  if (auto address = engine.mcp_address.copy()) {
    std::fputs(fmt::format("{}\n", *address).c_str(), stdout);
    std::fflush(stdout);
  }
  int signal = 0;
  sigwait(&stop_signals, &signal);
  engine::stop_engine(engine);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> port;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--mcp") {
      auto folder = mcp::bridge_data_folder();
      std::shared_ptr<engine::SecretStore> secrets;
      if (folder)
        secrets = std::make_shared<mcp::FileSecretStore>(*folder / "host-secrets.json");
      else
        secrets = std::make_shared<engine::MemorySecretStore>();
      return mcp::stdio_bridge({own_program(), std::move(secrets), folder});
    }
    if (arg == "--ai-port" && i + 1 < argc) {
      std::string_view value = argv[++i];
      int n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || end != value.data() + value.size()) return 2;
      port = n;
    }
  }
  auto folder = engine::data_folder_for(
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string_view>(std::getenv("XDG_DATA_HOME"))
                                   : std::nullopt,
      std::getenv("HOME") ? std::optional<std::string_view>(std::getenv("HOME")) : std::nullopt);
  if (!folder) return 1;
  return serve(*folder, port);
}
