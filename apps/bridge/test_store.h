#pragma once

// The bridge's test mode: a fake store server on 127.0.0.1 that stands for every store
// host and the maker's server, and the launch parts that send the engine's traffic there.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/launch/launch.h"
#include "testing/fake_store_server.h"

namespace quorvix::bridge {

inline constexpr unsigned kSearchApps = 8;
inline constexpr std::uint64_t kFirstSearchApp = 1700000001;

// The App Store search answer that the test mode serves for a term.
std::string search_answer(std::string_view term);
// The App Store lookup answer for comma-separated ids: full records of the test apps.
std::string lookup_answer(std::string_view ids);
// The App Store's suggestions while the term is typed: the term itself and five longer ones.
std::string hints_answer(std::string_view term);

struct TestStore {
  testing::FakeStoreServer server;

  TestStore();
  // Memory secrets, the host map and the server's CA for the stores and the maker's server.
  engine::LaunchParts launch_parts() const;
};

}  // namespace quorvix::bridge
