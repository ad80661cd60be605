#include "mcp/server.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "mcp/endpoint.h"
#include "mcp/sessions.h"

namespace quorvix::mcp {

namespace {

using namespace std::chrono_literals;

constexpr int kPortsTried = 10;
constexpr int kHighestPort = 65534;
constexpr int kBacklog = 128;
constexpr auto kReconcileEvery = 60s;
constexpr auto kSettle = 50ms;

// One running server: its listener, its threads and the state its requests share.
class RunningServer {
 public:
  explicit RunningServer(engine::Engine& engine)
      : state_(engine), http_(mcp_http_options(), mcp_router(state_)) {}
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;
  ~RunningServer() { stop(); }

  bool bind(int port) {
    if (http_.bind_port("127.0.0.1", port, kBacklog) < 0) return false;
    http_.start();
    return true;
  }

  bool ended() const { return !http_.serving(); }

  // Closes idle keep-alive connections and cuts answers in flight; waits on no client.
  void stop() { http_.stop(); }

 private:
  McpServer state_;
  HttpServer http_;
};

struct Supervisor {
  engine::Engine& engine;
  engine::EventReceiver events;
  std::unique_ptr<RunningServer> running;
  std::uint16_t started_port = 0;

  void withdraw() {
    if (!running) return;
    running.reset();
    publish_mcp_address(engine, std::nullopt);
  }

  void reconcile() {
    const engine::Settings settings = engine.settings.copy();
    if (running && (!settings.ai_on || settings.ai_port != started_port || running->ended())) {
      withdraw();
    }
    if (!settings.ai_on || running) return;
    const int last = std::min(settings.ai_port + kPortsTried - 1, kHighestPort);
    for (int port = settings.ai_port; port <= last; ++port) {
      auto server = std::make_unique<RunningServer>(engine);
      if (!server->bind(port)) continue;
      running = std::move(server);
      started_port = settings.ai_port;
      publish_mcp_address(engine, mcp_address(static_cast<std::uint16_t>(port)));
      return;
    }
  }

  // Until a "settings" event, a lag, the deadline or a stop.
  void wait(const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kReconcileEvery;
    const std::uint64_t lost = events.lost();
    while (!stop.stop_requested()) {
      auto event = events.recv_until(deadline, stop);
      if (!event || events.lost() != lost) return;
      if (event->is_object() && event->value("type", "") == "settings") return;
    }
  }

  void run(const std::stop_token& stop) {
    // The endpoint takes only the token, which the keyring may hold back until its prompt is
    // answered.
    if (!engine.secrets->wait_answered(stop)) return;
    while (!stop.stop_requested() && !engine.stopping) {
      reconcile();
      wait(stop);
      if (stop.stop_requested() || engine.stopping) break;
      std::this_thread::sleep_for(kSettle);
    }
    // An orderly stop takes the address away, so no stale file outlives the program.
    withdraw();
  }
};

}  // namespace

std::string mcp_address(std::uint16_t port) { return fmt::format("http://127.0.0.1:{}/mcp", port); }

void publish_mcp_address(engine::Engine& engine, const std::optional<std::string>& address) {
  const std::filesystem::path file = engine.data_dir / kAddressFile;
  if (address) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << *address;
  } else {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  engine.mcp_address.set(address);
  engine.events.send({{"type", "ai"}});
}

void start_mcp_server(engine::Engine& engine) {
  auto supervisor =
      std::make_shared<Supervisor>(Supervisor{engine, engine.events.subscribe(), nullptr, 0});
  engine.long_lived.spawn([supervisor](std::stop_token stop) { supervisor->run(stop); });
}

}  // namespace quorvix::mcp
