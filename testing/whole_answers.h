#pragma once

// Whole HTTP answers read from kept connections, so that the next request on each finds
// nothing of the last answer left over.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "testing/loopback.h"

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
  return read_each(fds, within, [](const std::string& got) { return answer_complete(got); });
}

}  // namespace quorvix::testing
