#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvix::testing {

// A small HTTP proxy on 127.0.0.1. Each connection's request head is kept; then it either
// answers a status of its own (407 asks for credentials), closes without a word, or opens
// the tunnel to a port on 127.0.0.1 (whatever host the CONNECT names) and relays bytes.
class FakeProxy {
 public:
  FakeProxy();
  ~FakeProxy();
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  void answer_status(int status);
  void answer_nothing();
  void tunnel_to(int port);

  int port() const { return port_; }
  // The request heads seen so far, in the order of arrival.
  std::vector<std::string> heads() const;

 private:
  enum class Mode { Status, Nothing, Tunnel };
  void serve(int client);

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  Mode mode_ = Mode::Status;
  int value_ = 502;  // the status, or the tunnel's port
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace quorvix::testing
