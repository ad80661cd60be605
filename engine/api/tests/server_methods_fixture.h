/*
 * Lets a test send requests as the page does and look at what they leave behind: events and outbox
 * rows. Going online or offline replaces both the engine and its event receiver, so pointers and
 * references into the old engine must not be kept across the switch. Rows queued before it are
 * still there afterwards.
 */
#pragma once

// Request methods against the fake maker's server, or against a server that is down, on one
// data folder that outlives each engine opened on it.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/outbox.h"
#include "engine/api/dispatch.h"
#include "engine/tests/maker_fixture.h"

namespace quorvix::engine::api {

class ServerMethods : public engine::testing::MakerFixture {
 protected:
  void SetUp() override { online(); }

  void online() { reopen(false); }
  void offline() { reopen(true); }

  ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args = nullptr) {
    return dispatch(*engine_, Caller::page(), method, std::move(args), DispatchContext{});
  }

  nlohmann::json ok(std::string_view method, nlohmann::json args = nullptr) {
    // A failed call is reported and gives JSON null, so the test carries on.
    auto answer = call(method, std::move(args));
    EXPECT_TRUE(answer) << method << ": " << (answer ? "" : fmt_api_error(answer.error()));
    return answer ? *answer : nlohmann::json();
  }

  std::int64_t waiting() { return ok("outbox")["waiting"].get<std::int64_t>(); }

  std::vector<db::OutboxItem> queued() {
    // Asking as of the largest possible time also returns rows whose next try lies in the future.
    auto rows = db::due_outbox(*engine_->db, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<db::OutboxItem>{};
  }

  std::vector<std::string> event_types() {
    // Takes the events out of the receiver: a second call returns just what came since the first.
    std::vector<std::string> out;
    while (auto event = receiver_->try_recv()) out.push_back(event->value("type", ""));
    return out;
  }

  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;

 private:
  void reopen(bool down) {
    // The receiver goes before the engine it came from, and the old engine is let go before
    // another opens the same data folder.
    receiver_.reset();
    engine_.reset();
    engine_ = down ? open_maker_offline() : open_maker();
    ASSERT_TRUE(engine_);
    receiver_.emplace(engine_->events.subscribe());
  }
};

}  // namespace quorvix::engine::api
