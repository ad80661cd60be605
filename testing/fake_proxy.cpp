/*
 * Listens on a loopback port and serves one connection at a time on its own thread. Each
 * connection is read up to the end of its request head, which is recorded, and then handled by the
 * mode set at that moment. The mutex covers the mode, its value and the recorded heads, which the
 * test's thread and the serving thread share.
 */
#include "testing/fake_proxy.h"
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace quorvix::testing {

namespace {

// Copies bytes both ways until one side closes.
void relay(int a, int b) {
  char buffer[16384];
  while (true) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Twenty seconds without traffic in either direction also ends the relay, so a stuck test
    // cannot hang here forever.
    if (::poll(fds, 2, 20'000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      send_all(i == 0 ? b : a, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace

FakeProxy::FakeProxy() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The address has port 0, so the system picks a free one and getsockname reads it back. If a
  // step fails, port() stays 0.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port_ = ntohs(addr.sin_port);
  }
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd listening{fd_, POLLIN, 0};
      // The short timeout lets the loop see stop_ within about 50 ms when no client connects.
      if (::poll(&listening, 1, 50) <= 0) continue;
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  });
}

FakeProxy::~FakeProxy() {
  stop_ = true;
  // The thread still uses the listening socket, so it is joined before the socket is closed. A
  // connection being served is finished first.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void FakeProxy::answer_status(int status) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Status;
  value_ = status;
}

void FakeProxy::answer_nothing() {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Nothing;
}

void FakeProxy::tunnel_to(int port) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Tunnel;
  value_ = port;
}

std::vector<std::string> FakeProxy::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void FakeProxy::serve(int client) {
  timeval wait{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Mode mode;
  int value;
  {
    std::lock_guard lock(mutex_);
    // Recording the head and reading the mode under one lock means that a test which sees the head
    // in heads() can change the mode without affecting that connection.
    heads_.push_back(head.substr(0, head.find("\r\n\r\n") + 4));
    mode = mode_;
    value = value_;
  }
  if (mode == Mode::Nothing) return;
  if (mode == Mode::Status) {
    std::string answer = "HTTP/1.1 " + std::to_string(value) + " Proxy Answer\r\n";
    if (value == 407) answer += "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
    answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    send_all(client, answer);
    return;
  }
  // The target is connected before the 200 is sent, so a failed connection closes the client
  // without an answer.
  int target = connect_loopback(value);
  if (target < 0) return;
  send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  relay(client, target);
  ::close(target);
}

}  // namespace quorvix::testing
