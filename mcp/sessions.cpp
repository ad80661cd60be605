/*
 * Keeps recent sessions in one deque, with each method holding the mutex for its whole body.
 */
#include "mcp/sessions.h"

#include <utility>

namespace quorvix::mcp {

void SessionTable::add(McpSession session) {
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= kKept) sessions_.pop_front();
  sessions_.push_back(std::move(session));
}

std::optional<std::string> SessionTable::client_of(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (const McpSession& s : sessions_) {
    // Returns a copy, since the entry may be dropped once the lock is released.
    if (s.id == id) return s.client;
  }
  return std::nullopt;
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace quorvix::mcp
