#pragma once

// Whole HTTP answers read from kept connections, so that the next request on each finds
// nothing of the last answer left over.

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"

namespace quorvix::testing {

// Whether the bytes hold a whole answer: its head, and as many body bytes as its
// Content-Length says (none without one).
inline bool answer_complete(std::string_view raw) {
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string_view::npos) return false;
  const std::string head = core::ascii_lower(raw.substr(0, end));
  constexpr std::string_view kLength = "\r\ncontent-length:";
  const std::size_t at = head.find(kLength);
  if (at == std::string::npos) return true;
  const std::size_t length = std::stoul(head.substr(at + kLength.size()));
  return raw.size() >= end + 4 + length;
}

// One answer on each connection, read until it is whole, the connection closes or the time
// is over; what came of it.
inline std::vector<std::string> whole_answers(const std::vector<int>& fds,
                                              std::chrono::milliseconds within) {
  std::vector<std::string> got(fds.size());
  std::vector<pollfd> waiting;
  for (int fd : fds) waiting.push_back({fd, POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::array<char, 65536> buffer{};
  for (std::size_t left = fds.size(); left > 0;) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (wait.count() <= 0 ||
        ::poll(waiting.data(), waiting.size(), static_cast<int>(wait.count())) <= 0) {
      break;
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].fd < 0 || waiting[i].revents == 0) continue;
      const ssize_t n = ::recv(waiting[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) got[i].append(buffer.data(), static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || answer_complete(got[i])) {
        waiting[i].fd = -1;
        --left;
      }
    }
  }
  return got;
}

}  // namespace quorvix::testing
