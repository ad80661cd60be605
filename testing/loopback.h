#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Plain sockets to a server on this machine, for the tests and tools that speak to it by hand.
namespace quorvix::testing {

// A connection to 127.0.0.1 on `port`, or -1. With `receive_buffer`, the connection's receive
// buffer is that small, for a client that reads slowly.
inline int connect_loopback(int port, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends every byte, stopping at the first send that fails.
inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the server sends until it closes the connection, or until nothing arrives for
// `quiet`; with `end`, the client's side is shut for writing after the bytes.
// With `closed`, whether the server closed the connection before a silence of `quiet`.
inline std::string exchange_raw(int port, std::string_view bytes, bool end = false,
                                std::chrono::milliseconds quiet = std::chrono::seconds(10),
                                bool* closed = nullptr) {
  const int fd = connect_loopback(port);
  if (fd < 0) return {};
  timeval tv{static_cast<time_t>(quiet.count() / 1000),
             static_cast<suseconds_t>(quiet.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  send_all(fd, bytes);
  if (end) ::shutdown(fd, SHUT_WR);
  std::string raw;
  std::array<char, 65536> buffer{};
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
    raw.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (closed) *closed = n == 0;
  ::close(fd);
  return raw;
}

// What each connection has received within the time, waiting on all of them at once: read
// until `done(what came)` holds or the connection ends.
template <class Done>
std::vector<std::string> read_each(const std::vector<int>& fds, std::chrono::milliseconds within,
                                   Done done) {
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
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || done(got[i])) {
        waiting[i].fd = -1;
        --left;
      }
    }
  }
  return got;
}

// The first bytes each connection receives within the time.
inline std::vector<std::string> first_bytes(const std::vector<int>& fds,
                                            std::chrono::milliseconds within) {
  return read_each(fds, within, [](const std::string& got) { return !got.empty(); });
}

// How many answers a raw exchange holds.
inline int answers_in(std::string_view raw) {
  int n = 0;
  for (std::size_t at = raw.find("HTTP/1.1 "); at != std::string_view::npos;
       at = raw.find("HTTP/1.1 ", at + 1)) {
    if (at == 0 || raw.substr(at - 1, 1) == "\n") ++n;
  }
  return n;
}

}  // namespace quorvix::testing
