#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/settings/settings_update.h"
#include "mcp/server.h"
#include "mcp/tests/mcp_fixture.h"
#include "testing/loopback.h"

namespace quorvix::mcp::testing {
namespace {

using namespace std::chrono_literals;

// A listener on 127.0.0.1 that another program holds; port 0 takes a free one.
class HeldPort {
 public:
  explicit HeldPort(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::listen(fd_, 1) == 0) {
      socklen_t size = sizeof(addr);
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
      port_ = ntohs(addr.sin_port);
    }
  }
  ~HeldPort() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A free port with the next one free as well, as far as one can tell.
int free_port_pair() {
  for (int i = 0; i < 20; ++i) {
    HeldPort first;
    HeldPort second(first.port() + 1);
    if (first.port() > 0 && first.port() < 65000 && second.port() > 0) return first.port();
  }
  return 0;
}

bool connects(int port) {
  const int fd = quorvix::testing::connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

class Supervisor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = engine::open_engine(dir_, engine::EngineParts{secrets_});
    ASSERT_TRUE(opened);
    engine_ = std::move(*opened);
  }
  void TearDown() override {
    if (engine_) engine::stop_engine(*engine_);
  }

  void set(const json& patch) {
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), patch));
  }

  // The address the next "ai" event announces (none: withdrawn); a test failure after 20 s.
  std::optional<std::string> next_ai() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (auto event = receiver_->recv_until(deadline, {})) {
      if ((*event)["type"] == "ai") return engine_->mcp_address.copy();
    }
    ADD_FAILURE() << "no \"ai\" event";
    return std::nullopt;
  }

  std::optional<std::string> address_file() {
    std::ifstream in(dir_ / "mcp-address", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  quorvix::testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "app.quorvix.app";
  std::shared_ptr<engine::MemorySecretStore> secrets_ =
      std::make_shared<engine::MemorySecretStore>();
  std::shared_ptr<engine::Engine> engine_;
  std::optional<engine::EventReceiver> receiver_;
};

// The receiver must exist before the supervisor starts; each test subscribes first.
#define SUBSCRIBE() receiver_.emplace(engine_->events.subscribe())

TEST_F(Supervisor, FallsBackFromAHeldPortAndMovesWithTheSetting) {
  const int port = free_port_pair();
  ASSERT_GT(port, 0);
  HeldPort held(port);
  ASSERT_EQ(held.port(), port);
  set({{"aiPort", port}});
  SUBSCRIBE();
  start_mcp_server(*engine_);
  const std::string fallback = mcp_address(static_cast<std::uint16_t>(port + 1));
  EXPECT_EQ(next_ai(), fallback);
  EXPECT_EQ(address_file(), fallback);

  // The started port is the setting: the server stays where it is when the port is free
  // again and some other setting changes.
  held.release();
  set({{"aiRead", false}});
  HeldPort other;
  const int moved = other.port();
  other.release();
  set({{"aiPort", moved}});
  // Exactly two announcements: withdrawn, then the new address. The old server stops at
  // once, so both may have come before the first is read: the address is read after both.
  next_ai();
  EXPECT_EQ(next_ai(), mcp_address(static_cast<std::uint16_t>(moved)));
  EXPECT_EQ(address_file(), mcp_address(static_cast<std::uint16_t>(moved)));
  EXPECT_FALSE(connects(port + 1));
  EXPECT_TRUE(connects(moved));
}

TEST_F(Supervisor, FollowsAiOnAndRemovesTheFileOnStop) {
  HeldPort probe;
  const int port = probe.port();
  probe.release();
  set({{"aiPort", port}});
  SUBSCRIBE();
  start_mcp_server(*engine_);
  ASSERT_EQ(next_ai(), mcp_address(static_cast<std::uint16_t>(port)));

  // Sessions live with the server: the session table of a restarted server is new.
  set({{"aiOn", false}});
  EXPECT_EQ(next_ai(), std::nullopt);
  EXPECT_FALSE(address_file());
  EXPECT_FALSE(connects(port));

  set({{"aiOn", true}});
  EXPECT_EQ(next_ai(), mcp_address(static_cast<std::uint16_t>(port)));
  EXPECT_TRUE(address_file());

  // An orderly stop takes the address and the file away.
  engine::stop_engine(*engine_);
  EXPECT_FALSE(address_file());
  EXPECT_FALSE(engine_->mcp_address.copy());
  EXPECT_FALSE(connects(port));
}

TEST_F(Supervisor, ServesTheEndpointWithTheEnginesToken) {
  HeldPort probe;
  const int port = probe.port();
  probe.release();
  set({{"aiPort", port}});
  SUBSCRIBE();
  start_mcp_server(*engine_);
  ASSERT_TRUE(next_ai());
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
      engine_->mcp_token.copy() +
      "\r\nConnection: close\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping;
  RawAnswer answer = send_raw(port, request);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Supervisor, TriesNoPortAboveTheRange) {
  // 65534 is held, by this test or by whoever holds it already; 65535 is never tried.
  HeldPort top(65534);
  set({{"aiPort", 65534}});
  SUBSCRIBE();
  start_mcp_server(*engine_);
  // A settings event makes a second attempt; neither binds, so nothing is announced
  // until a port that binds: the first "ai" event names it.
  set({{"aiRead", false}});
  HeldPort probe;
  const int port = probe.port();
  probe.release();
  set({{"aiPort", port}});
  EXPECT_EQ(next_ai(), mcp_address(static_cast<std::uint16_t>(port)));
}

}  // namespace
}  // namespace quorvix::mcp::testing
