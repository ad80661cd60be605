#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/open_engine.h"
#include "engine/settings/secrets.h"
#include "engine/tests/engine_fixture.h"
#include "stores/fetcher.h"
#include "testing/fake_maker_server.h"

namespace quorvix::engine::testing {

// A loopback port that was free a moment ago and that nothing listens on now.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A device seed made for the test, in the credential store before the engine opens.
inline quorvix::testing::KeyBytes install_device(MemorySecretStore& secrets) {
  std::string seed_text = random_token();
  EXPECT_TRUE(secrets.write("device", seed_text));
  return DeviceKey(*token_bytes(seed_text)).public_key();
}

// An engine whose maker's server is the fake one: real TLS through the host map, a clock the
// test sets, and a configuration key made for the test.
class MakerFixture : public EngineFixture {
 protected:
  std::shared_ptr<Engine> open_maker(std::string config_key = {}) {
    return open_maker_at(server_.connect_to_entries(), std::move(config_key));
  }

  // An engine for which the maker's server is down: its address leads to a port where
  // nothing listens.
  std::shared_ptr<Engine> open_maker_offline() {
    return open_maker_at({"api.quorvix.app:443:127.0.0.1:" + std::to_string(closed_port())});
  }

  std::shared_ptr<Engine> open_maker_at(std::vector<std::string> connect_to,
                                        std::string config_key = {}) {
    auto fetcher = stores::Fetcher::create();
    EXPECT_TRUE(fetcher);
    EngineParts parts{
        secrets_, [now = now_] { return now->load(); }, *fetcher,
        ServerOptions{std::move(connect_to), server_.ca_pem(),
                      config_key.empty() ? config_signer_.public_text() : config_key}};
    auto engine = open_engine(dir_, std::move(parts));
    EXPECT_TRUE(engine) << engine.error().code();
    return engine ? *engine : nullptr;
  }

  void set_now(std::int64_t now) { now_->store(now); }

  // The requests the fake saw for the path (target), in order.
  std::vector<quorvix::testing::MakerRequest> seen(std::string_view target) const {
    std::vector<quorvix::testing::MakerRequest> out;
    for (auto& request : server_.requests()) {
      if (request.seen.target == target) out.push_back(request);
    }
    return out;
  }

  std::shared_ptr<std::atomic<std::int64_t>> now_ =
      std::make_shared<std::atomic<std::int64_t>>(kNow);
  quorvix::testing::KeyBytes device_key_ = install_device(*secrets_);
  quorvix::testing::FakeMakerServer server_{device_key_};
  quorvix::testing::TestKeyPair config_signer_;
};

}  // namespace quorvix::engine::testing
