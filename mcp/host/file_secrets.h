#pragma once

// The headless host's credential store: one JSON file in its data folder, readable by the
// user alone. The host runs only in tests, where no desktop keyring is at hand; the
// program itself keeps its secrets in the Secret Service.

#include <filesystem>
#include <mutex>

#include "engine/settings/secrets.h"

namespace quorvix::mcp {

class FileSecretStore final : public engine::SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override;
  std::expected<void, std::string> write(std::string_view name, std::string_view value) override;
  std::expected<void, std::string> remove(std::string_view name) override;

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace quorvix::mcp
