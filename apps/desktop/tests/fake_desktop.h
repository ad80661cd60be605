#pragma once

// The desktop in a test: dialogs that answer what the test set, and records of what was
// opened, revealed and noticed.

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "apps/desktop/desktop.h"

namespace quorvix::desktop::testing {

class FakeDesktop : public Desktop {
 public:
  DialogAnswer pick_csv() override { return take("csv"); }
  DialogAnswer pick_save(const std::string& name, const std::filesystem::path& folder) override {
    {
      std::lock_guard lock(mutex);
      proposed.push_back(name);
      folders.push_back(folder);
    }
    return shown();
  }
  DialogAnswer pick_folder() override { return take("folder"); }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    std::lock_guard lock(mutex);
    opened.push_back(uri);
    if (fail_open) return std::unexpected("no handler");
    return {};
  }
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
    std::lock_guard lock(mutex);
    revealed.push_back(file);
    return {};
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    notices.emplace_back(title, body);
  }

  std::mutex mutex;
  DialogAnswer answer = std::optional<std::filesystem::path>();
  bool fail_open = false;
  std::vector<std::string> proposed, opened, asked;
  std::vector<std::filesystem::path> revealed, folders;
  std::vector<std::pair<std::string, std::string>> notices;
  // A dialog the user has not answered yet: once shown it calls `showing`, then waits for
  // `hold` while that is set.
  std::function<void()> showing;
  std::shared_future<void> hold;

 private:
  DialogAnswer take(std::string what) {
    {
      std::lock_guard lock(mutex);
      asked.push_back(std::move(what));
    }
    return shown();
  }
  DialogAnswer shown() {
    if (showing) showing();
    if (hold.valid()) hold.wait();
    std::lock_guard lock(mutex);
    return answer;
  }
};

}  // namespace quorvix::desktop::testing
