#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/open_engine.h"

namespace quorvix::bench {

// An engine over a new data folder in a temporary folder, removed afterwards, with its clock
// standing at `now`.
struct TempEngine {
  explicit TempEngine(std::int64_t now) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    auto opened = engine::open_engine(
        folder / "app.quorvix.app",
        engine::EngineParts{std::make_shared<engine::MemorySecretStore>(), [now] { return now; }});
    if (!opened) std::abort();
    handle = std::move(*opened);
  }
  ~TempEngine() {
    handle.reset();
    std::filesystem::remove_all(folder);
  }
  TempEngine(const TempEngine&) = delete;
  TempEngine& operator=(const TempEngine&) = delete;

  std::filesystem::path folder;
  std::shared_ptr<engine::Engine> handle;
};

}  // namespace quorvix::bench
