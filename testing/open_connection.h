#pragma once

// A raw connection to a server on 127.0.0.1 that sends some bytes (or none) and then stays
// open and silent: an idle or half-sent client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvix::testing {

// A connection that sent these bytes and then stays open and silent until it is dropped.
class OpenConnection {
 public:
  OpenConnection(int port, const std::string& sent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && !sent.empty()) {
      ::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL);
    }
  }
  OpenConnection(OpenConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  ~OpenConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // What the server sends first, within the time (nothing when it sends nothing).
  std::string receive_within(std::chrono::milliseconds time) const {
    timeval tv{static_cast<time_t>(time.count() / 1000),
               static_cast<suseconds_t>(time.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::array<char, 4096> buffer{};
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
  }

  // Whether the server closes it within the time.
  bool closed_within(std::chrono::milliseconds time) const {
    timeval tv{static_cast<time_t>(time.count() / 1000),
               static_cast<suseconds_t>(time.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::recv(fd_, buffer.data(), buffer.size(), 0)) != 0;) {
      if (n < 0) return false;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace quorvix::testing
