#pragma once

// The engine's outside world for a test build of the program: the stores at the fake store
// server, the maker's server at a port where nothing listens, secrets in memory.

#include <fmt/format.h>

#include <memory>
#include <string>

#include "engine/launch/launch.h"
#include "engine/server/client.h"
#include "engine/settings/secrets.h"
#include "stores/tests/support.h"
#include "testing/compressed_time.h"
#include "testing/fake_store_server.h"

namespace quorvix::desktop::testing {

inline engine::LaunchParts fake_launch_parts(const quorvix::testing::FakeStoreServer& store,
                                             quorvix::testing::CompressedTime& time) {
  engine::LaunchParts parts;
  parts.engine.secrets = std::make_shared<engine::MemorySecretStore>();
  parts.engine.server.connect_to = {
      fmt::format("api.quorvix.app:443:127.0.0.1:{}", quorvix::testing::refused_port())};
  parts.fetcher = {.http = stores::options_for(store), .limiter_hooks = time.hooks()};
  return parts;
}

}  // namespace quorvix::desktop::testing
