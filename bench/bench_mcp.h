#pragma once

// An engine on a temporary folder with its MCP server started on a free port of 127.0.0.1,
// for the benchmarks that speak MCP over HTTP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/bench_engine.h"
#include "engine/caller.h"
#include "engine/settings/settings_update.h"
#include "mcp/server.h"

namespace quorvix::bench {

// A free port of 127.0.0.1 at this moment.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct McpServed {
  TempEngine engine;
  int port = 0;
  std::string token;

  explicit McpServed(std::int64_t now = 1'750'000'000) : engine(now) {
    port = free_port();
    auto set = engine::update_settings(*engine.handle, engine::Caller::page(), {{"aiPort", port}});
    if (!set) std::abort();
    auto events = engine.handle->events.subscribe();
    mcp::start_mcp_server(*engine.handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!engine.handle->mcp_address.copy() && std::chrono::steady_clock::now() < deadline) {
      events.recv_until(deadline, {});
    }
    auto address = engine.handle->mcp_address.copy();
    if (!address) std::abort();
    // The port served, which is a later one when the chosen one was taken meanwhile.
    port = std::stoi(address->substr(address->rfind(':') + 1));
    token = engine.handle->mcp_token.copy();
  }
  ~McpServed() { engine::stop_engine(*engine.handle); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    return c;
  }
};

}  // namespace quorvix::bench
