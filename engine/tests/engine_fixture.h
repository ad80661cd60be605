#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "engine/open_engine.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::testing {

inline constexpr std::int64_t kNow = 1'750'000'000;  // 2025-06-15 15:06:40 UTC

// An engine opened on a data folder in a fresh temporary folder, its clock at kNow.
class EngineFixture : public ::testing::Test {
 protected:
  std::shared_ptr<Engine> open() {
    auto engine = open_engine(dir_, EngineParts{secrets_, [] { return kNow; }});
    EXPECT_TRUE(engine) << engine.error().code() << " " << engine.error().detail.value_or("");
    return engine ? *engine : nullptr;
  }

  quorvix::testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "app.quorvix.app";
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
};

}  // namespace quorvix::engine::testing
