/*
 * Runs a search job and then the delivery through alert_runner_hooks, to check that runner, rank
 * rules and delivery are wired together. The job must leave an event, and the delivery hook must
 * send it, mark it and wake the server.
 */
#include "engine/alerts/alert_hooks.h"

#include <gtest/gtest.h>

#include "engine/runner/run_job.h"
#include "engine/runner/search_job.h"
#include "engine/runner/tests/runner_fixture.h"

namespace quorvix::engine {
namespace {

class AlertHooksTest : public testing::RunnerFixture {};

TEST_F(AlertHooksTest, SearchJobRaisesRankAlertsAndRunEndDeliversThem) {
  runner_ = std::make_shared<Runner>(*engine_, stores::make_store_adapters(*fetcher_).queued,
                                     alert_runner_hooks());
  const auto [app_id, product_id] = app_product("1600000009");
  const std::int64_t q = query("habit");
  exec(fmt::format("INSERT INTO tracked (product_id,query_id,added_at) VALUES ({},{},0)",
                   product_id, q));

  // The first check only sets where the app stood; the next one finds it in the top.
  for (auto ids : {std::vector<std::uint64_t>{1600000001, 1600000002},
                   std::vector<std::uint64_t>{1600000001, 1600000009}}) {
    // App 1600000009 is absent from the first answer and second in the next, hence "from" null and
    // "to" 2 below.
    answer("habit", ids);
    queue({search_job(q, 1)});
    ASSERT_TRUE(run_job(*runner_, take()));
    now_ += 86'400;
  }
  EXPECT_EQ(text("SELECT rule||' '||event FROM alert_events"),
            R"(top {"app":"Tidy","country":"us","from":null,"keyword":"habit","to":2,)"
            R"("top":10,"type":"entered_top"})");

  ASSERT_TRUE(runner_->hooks.dispatch_alerts(*engine_, false));
  EXPECT_EQ(count_of(events(), "notify"), 1);
  EXPECT_EQ(text("SELECT count(*) FROM alert_events WHERE sent_at IS NULL"), "0");
  EXPECT_TRUE(engine_->server_wake.wait_until(std::chrono::steady_clock::now(), {}));
}

TEST_F(AlertHooksTest, DeliveryErrorBecomesTheLogText) {
  // Without its table the delivery fails for real, and the hook must hand on the error as one
  // string that starts with its code.
  exec("DROP TABLE alert_events");
  auto sent = dispatch_alerts_hook()(*engine_, true);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("INTERNAL: ")) << sent.error();
}

}  // namespace
}  // namespace quorvix::engine
