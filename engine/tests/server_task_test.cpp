/*
 * Checks when the background server task asks for the config, tickets and popularity lists, and
 * what it stores from the answers. Most tests call server_cycle or refresh_popularity directly and
 * move the fixture's clock, so hours pass without waiting. The time rows in the settings table
 * decide what is due, and the server's request counts show what was really asked. The last three
 * tests deal with waking and stopping, two of them with server_task on another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/library/popularity.h"
#include "db/library/products.h"
#include "db/outbox.h"
#include "engine/server/server_task.h"
#include "engine/settings/settings_table.h"
#include "engine/tests/maker_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using json = nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;
using testing::kNow;

class ServerTask : public testing::MakerFixture {
 protected:
  // Gives the three refreshes an answer that counts as success, even the 404 for the config. A
  // test registers the same path again to replace one of them.
  void SetUp() override {
    server_.on("GET", "/v1/config", error_response(404, "NOT_FOUND", "None yet."));
    server_.on("GET", "/v1/tickets", json_response("[]"));
    server_.on("GET", "/v1/popularity/us", json_response(R"({"week":"2025-W24","keywords":[]})"));
    engine_ = open_maker();
    ASSERT_TRUE(engine_);
  }

  // Reads a time row; -1 means that no value was found, which cannot be mistaken for a time near
  // kNow.
  std::int64_t row(std::string_view key) { return get_setting_int(*engine_->db, key).value_or(-1); }

  void add_product(std::vector<std::string> countries) {
    ASSERT_TRUE(db::add_product(
        *engine_->db, db::NewProduct{"idea", "Idea", "", "", {}, {}, std::move(countries)}, kNow));
  }

  std::shared_ptr<Engine> engine_;
};

TEST_F(ServerTask, AFailedRefreshIsDueAgainAfter900Seconds) {
  server_.on("GET", "/v1/tickets", error_response(500, "SERVER_UNAVAILABLE", "Down."));
  quorvix::testing::LogCapture log;
  server_cycle(*engine_);
  EXPECT_EQ(row(setting_key::kConfigAt), kNow);
  EXPECT_EQ(row(setting_key::kPopularityAt), kNow);
  // Tickets are due 1800 seconds after the row's time. A failure stores kNow - 900 instead of
  // kNow, so the next try falls at kNow + 900.
  EXPECT_EQ(row(setting_key::kTicketsAt), kNow - 1800 + 900);
  bool logged = false;
  for (const auto& line : log.lines()) {
    // Tests for a prefix, so whatever follows the message on the log line does not matter.
    logged = logged || line.rfind("info tickets_at: SERVER_UNAVAILABLE: Down.", 0) == 0;
  }
  EXPECT_TRUE(logged);

  // One second before the retry is due nothing may be sent; the next step lands exactly on it.
  set_now(kNow + 899);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/tickets").size(), 1u);
  set_now(kNow + 900);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/tickets").size(), 2u);
  EXPECT_EQ(seen("/v1/config").size(), 1u);  // not due for a day
}

TEST_F(ServerTask, PopularityIsAskedForEveryCountryInByteOrder) {
  server_.on("GET", "/v1/popularity/de",
             json_response(R"({"week":"2025-W24","source":"ads","keywords":[["habit",40]]})"));
  // The countries of both products are merged: us, de and de again give one request for de, then
  // one for us.
  add_product({"us", "de"});
  add_product({"de"});
  // Subscribed before the refresh, so that the event it sends is there for try_recv afterwards.
  auto events = engine_->events.subscribe();
  ASSERT_TRUE(refresh_popularity(*engine_));
  std::vector<std::string> asked;
  for (const auto& request : server_.requests()) asked.push_back(request.seen.target);
  EXPECT_EQ(asked, (std::vector<std::string>{"/v1/popularity/de", "/v1/popularity/us"}));
  EXPECT_TRUE(server_.requests()[0].signature_ok);
  auto week = db::popularity_week(*engine_->db, "de");
  ASSERT_TRUE(week && *week);
  EXPECT_EQ((*week)->week, "2025-W24");
  EXPECT_EQ((*week)->source, "ads");
  auto habit = db::popularity_of_text(*engine_->db, "de", "habit");
  ASSERT_TRUE(habit);
  EXPECT_EQ(habit->value, 40);
  auto event = events.try_recv();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, json({{"type", "popularity"}}));
}

TEST_F(ServerTask, TheSameWeekImportsNothingYetSucceeds) {
  std::vector<db::PopularityEntry> kept = {{"focus", 70}};
  // The stored week equals the week in the answer from SetUp. The refresh therefore succeeds
  // without importing, and the value 70 outlives the answer's empty list.
  ASSERT_TRUE(db::import_popularity(*engine_->db, "us", "2025-W24", "apple-ads", true, kept, kNow));
  ASSERT_TRUE(refresh_popularity(*engine_));
  auto focus = db::popularity_of_text(*engine_->db, "us", "focus");
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->value, 70);  // the answer's empty list was not taken
}

TEST_F(ServerTask, NotFoundEmptiesTheListAndThePollingGoesHourly) {
  std::vector<db::PopularityEntry> kept = {{"focus", 70}};
  ASSERT_TRUE(db::import_popularity(*engine_->db, "us", "2025-W23", "apple-ads", true, kept, kNow));
  server_.on("GET", "/v1/popularity/us", error_response(404, "NOT_FOUND", "No list."));
  server_cycle(*engine_);
  // A 404 counts as a finished refresh, so the row gets the full time and not the earlier one that
  // a failure would leave.
  EXPECT_EQ(row(setting_key::kPopularityAt), kNow);
  auto week = db::popularity_week(*engine_->db, "us");
  ASSERT_TRUE(week && *week);
  // The stored W23 list is cleared: the record for the country stays, but without a week and no
  // longer covered.
  EXPECT_FALSE((*week)->week);
  EXPECT_FALSE((*week)->covered);

  // While a week is unknown the lists are asked for every hour, else every six hours.
  set_now(kNow + 3599);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/popularity/us").size(), 1u);
  // This answer makes the week known at kNow + 3600, so the wait grows to six hours. The cycle at
  // kNow + 7200 sends nothing, and the next request goes out at kNow + 25,200.
  server_.on("GET", "/v1/popularity/us", json_response(R"({"week":"2025-W25","keywords":[]})"));
  set_now(kNow + 3600);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/popularity/us").size(), 2u);
  set_now(kNow + 3600 + 3600);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/popularity/us").size(), 2u);
  set_now(kNow + 3600 + 21'600);
  server_cycle(*engine_);
  EXPECT_EQ(seen("/v1/popularity/us").size(), 3u);
}

TEST_F(ServerTask, ARowInTheFutureWaitsForItsInterval) {
  // With the row 600 seconds ahead, tickets are due at kNow + 2400; a time in the future is not
  // taken as a reason to ask at once.
  ASSERT_TRUE(set_setting_int(*engine_->db, setting_key::kTicketsAt, kNow + 600));
  server_cycle(*engine_);
  EXPECT_TRUE(seen("/v1/tickets").empty());
}

TEST(ServerWake, ANotifyBeforeTheWaitEndsItAtOnceAndOnlyOnce) {
  ServerWake wake;
  // The notice is kept until someone waits. The first wait uses it up despite a deadline an hour
  // away, so the second, whose deadline is now, ends with false.
  wake.notify();
  auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
  EXPECT_TRUE(wake.wait_until(far, {}));
  EXPECT_FALSE(wake.wait_until(std::chrono::steady_clock::now(), {}));
}

TEST_F(ServerTask, StoppingTheEngineEndsTheWaitPromptly) {
  std::atomic<int> cycles{0};
  // No stop token here: the stopping flag alone has to end the 60 s wait.
  std::thread task([&] {
    // Counts calls of server_task; the single ticket request checked at the end shows that one
    // cycle ran inside it.
    ++cycles;
    server_task(*engine_, {});
  });
  while (seen("/v1/tickets").empty()) std::this_thread::yield();  // the first cycle ran
  auto began = std::chrono::steady_clock::now();
  stop_engine(*engine_);
  task.join();
  // Half of the 60 second wait, so a wait that ran to its end would fail here even on a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  EXPECT_EQ(cycles.load(), 1);
  EXPECT_EQ(seen("/v1/tickets").size(), 1u);
}

TEST_F(ServerTask, AnEarlyWakeStartsTheNextCycle) {
  std::atomic<bool> started{false};
  // start_engine runs the task and hands it the stop token. started is atomic because it is set on
  // the task's thread and read on this one.
  start_engine(*engine_, EngineTasks{{}, {}, {}, [&](Engine& e, std::stop_token stop) {
                                       started = true;
                                       server_task(e, std::move(stop));
                                     }});
  while (seen("/v1/tickets").empty()) std::this_thread::yield();
  // The outbox row and the POST answer must both be in place before notify, or the woken cycle
  // could run without finding them. Requests on the path count whatever their method: the first
  // GET, the POST of the ticket and the GET that reloads the list make three.
  ASSERT_TRUE(db::enqueue_outbox(*engine_->db, "ticket", json{{"body", 1}}, "t1", kNow));
  server_.on("POST", "/v1/tickets", json_response("{}"));
  engine_->server_wake.notify();
  while (seen("/v1/tickets").size() < 3) std::this_thread::yield();  // the ticket, the reload
  stop_engine(*engine_);
  EXPECT_TRUE(started);
}

}  // namespace
}  // namespace quorvix::engine
