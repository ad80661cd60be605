#pragma once

// An engine over a new data folder in a temporary folder, with a set clock and the events
// it sends collected.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/open_engine.h"
#include "testing/temp_folder.h"

namespace quorvix::engine::api {

inline constexpr std::int64_t kNow = 1'750'000'000;

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open(std::optional<stores::Fetcher> fetcher = std::nullopt) {
    engine_.reset();
    receiver_.reset();
    auto opened =
        open_engine(dir_, EngineParts{std::make_shared<MemorySecretStore>(),
                                      [this] { return clock_now_.load(); }, std::move(fetcher)});
    ASSERT_TRUE(opened) << opened.error().code() << " " << opened.error().detail.value_or("");
    engine_ = std::move(*opened);
    receiver_.emplace(engine_->events.subscribe());
    first_ticket_ = engine_->wake.ticket();
  }

  ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args = nullptr,
                                 const Caller& caller = Caller::page()) {
    // Written answers are read back, so that tests look inside every answer alike.
    auto answer = dispatch(*engine_, caller, method, std::move(args), DispatchContext{});
    if (answer) *answer = answer_value(std::move(*answer));
    return answer;
  }

  nlohmann::json ok(std::string_view method, nlohmann::json args = nullptr) {
    auto answer = call(method, std::move(args));
    EXPECT_TRUE(answer) << method << ": " << (answer ? "" : fmt_api_error(answer.error())) << " "
                        << (answer ? "" : answer.error().detail.value_or(""));
    return answer ? *answer : nlohmann::json();
  }

  std::vector<std::string> event_types() {
    drain_events();
    std::lock_guard lock(events_->mutex);
    std::vector<std::string> out;
    for (const auto& e : events_->seen) out.push_back(e.value("type", ""));
    return out;
  }
  void clear_events() {
    drain_events();
    std::lock_guard lock(events_->mutex);
    events_->seen.clear();
  }

  // Moves the events sent so far into events_.
  void drain_events() {
    if (!receiver_) return;
    std::lock_guard lock(events_->mutex);
    while (auto event = receiver_->try_recv()) events_->seen.push_back(std::move(*event));
  }

  // Saves a store app record and answers its row id.
  std::int64_t store_app(core::StoreKind store, std::string key, std::string name,
                         std::optional<std::string> developer_id = std::nullopt,
                         std::string developer = "Acme") {
    core::AppInfo info;
    info.store = store;
    info.key = std::move(key);
    info.name = std::move(name);
    info.developer = std::move(developer);
    info.developer_id = std::move(developer_id);
    std::vector<core::AppInfo> infos = {info};
    auto saved = db::save_apps(db(), infos, kNow);
    EXPECT_TRUE(saved);
    return saved ? saved->front().id : 0;
  }

  Engine& engine() { return *engine_; }
  db::Db& db() { return *engine_->db; }

  struct Events {
    std::mutex mutex;
    std::vector<nlohmann::json> seen;
  };
  testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "app.quorvix.app";
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::atomic<std::int64_t> clock_now_ = kNow;  // the engine's clock; kNow unless a test moves it
  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;
  WakeSignal::Ticket first_ticket_ = 0;

  // How often the source workers were woken since the engine opened.
  std::uint64_t wakes() const { return engine_->wake.ticket() - first_ticket_; }
};

}  // namespace quorvix::engine::api
