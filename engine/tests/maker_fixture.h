#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/open_engine.h"
#include "engine/secrets.h"
#include "engine/tests/engine_fixture.h"
#include "stores/fetcher.h"
#include "testing/fake_maker_server.h"

namespace quorvix::engine::testing {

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
    auto fetcher = stores::Fetcher::create();
    EXPECT_TRUE(fetcher);
    EngineParts parts{
        secrets_, [now = now_] { return now->load(); }, *fetcher,
        ServerOptions{server_.connect_to_entries(), server_.ca_pem(),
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
