#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/open_engine.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::testing {

inline constexpr std::int64_t kNow = 1'750'000'000;  // 2025-06-15 15:06:40 UTC

// An engine opened on a data folder in a fresh temporary folder, its clock at now_ (kNow
// unless the test moves it).
class EngineFixture : public ::testing::Test {
 protected:
  // With a store fetcher of its own, which the test reaches through fetcher_.
  std::shared_ptr<Engine> open_with_fetcher() {
    auto fetcher = stores::Fetcher::create();
    EXPECT_TRUE(fetcher);
    if (!fetcher) return nullptr;
    fetcher_ = *fetcher;
    return open();
  }

  std::shared_ptr<Engine> open() {
    auto engine =
        open_engine(dir_, EngineParts{secrets_, [this] { return now_.load(); }, fetcher_});
    EXPECT_TRUE(engine) << engine.error().code() << " " << engine.error().detail.value_or("");
    return engine ? *engine : nullptr;
  }

  quorvix::testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "app.quorvix.app";
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::optional<stores::Fetcher> fetcher_;
  std::atomic<std::int64_t> now_ = kNow;
};

}  // namespace quorvix::engine::testing
