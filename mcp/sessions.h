#pragma once

// What every request of one running MCP server shares: the engine and the session table.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "mcp/tools/catalogue.h"

namespace quorvix::mcp {

struct McpSession {
  std::string id;  // 32 lower-case letters, sent as "mcp-session-id"
  std::string client;
};

// At most 101 sessions in memory, the oldest dropped first.
class SessionTable {
 public:
  static constexpr std::size_t kKept = 101;

  void add(McpSession session);
  // The client name of the first session with exactly this id, or none.
  std::optional<std::string> client_of(std::string_view id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<McpSession> sessions_;  // oldest first
};

struct McpServer {
  explicit McpServer(engine::Engine& engine, std::span<const Tool> table = mcp::tools())
      : engine(engine), tools(table) {}

  engine::Engine& engine;
  const std::span<const Tool> tools;  // the catalogue; tests give a table of their own
  SessionTable sessions;
};

}  // namespace quorvix::mcp
