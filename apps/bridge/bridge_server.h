#pragma once

// The page's HTTP bridge: the built page and the engine on one origin on 127.0.0.1, for
// running the page in a browser while it is built and tested. Never part of the program.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/error.h"
#include "mcp/http_server.h"

namespace quorvix::bridge {

// The cookie that carries this start's token; the page gets it with its document.
inline constexpr std::string_view kTokenCookie = "quorvix-bridge";

struct BridgeOptions {
  int port = 0;  // 0: a free port
  std::filesystem::path page_dir;
  std::chrono::milliseconds hold{25'000};  // how long a long poll waits for an event
  mcp::HttpOptions http{};                 // the server's limits
};

// Either the opened engine, or the error that kept it from opening: then every engine
// request answers that error, as the program does, so the page can show its rescue.
using OpenedEngine = std::expected<std::shared_ptr<engine::Engine>, engine::ApiError>;

class BridgeServer {
 public:
  BridgeServer(OpenedEngine engine, BridgeOptions options);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; false when the port is taken.
  bool start();
  // Ends waiting long polls and the server; safe to call more than once.
  void stop();

  int port() const;
  const std::string& token() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvix::bridge
