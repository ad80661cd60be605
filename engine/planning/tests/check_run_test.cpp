/*
 * Runs check_run_task against a scripted store and a stubbed server call, then reads what it left
 * behind: the day stored in the settings, the failure counts, the events, the wakes and the jobs.
 * The store is shared between the test and the parts handed to the run, so a test sets the answer
 * first and reads the search count afterwards. Two tests call source_failed, source_recovered and
 * set_online directly, without a run. The last one uses a real engine and a test server to see the
 * request that goes out when no server call is supplied.
 */
#include "engine/planning/check_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/settings/settings_table.h"
#include "engine/tests/check_fixture.h"
#include "engine/tests/maker_fixture.h"
#include "engine/tests/scripted_store.h"
#include "testing/sql_text.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;
using testing::ScriptedStore;

// A search answer of `n` apps with the known app at the 1-based place (0: not in it).
ScriptedStore::Search known_app_at(std::size_t place, std::size_t n = 20) {
  // Copies place and n, because the answer is built when the store is searched, long after this
  // function has returned. Places count from 1, so 0 never matches, and neither does a place above
  // n.
  return [=] {
    std::vector<core::AppInfo> apps;
    for (std::size_t i = 1; i <= n; ++i) {
      apps.push_back(
          ScriptedStore::app(i == place ? std::string(kKnownAppKey) : fmt::format("{}", i)));
    }
    return stores::StoreResult<std::vector<core::AppInfo>>(std::move(apps));
  };
}

ScriptedStore::Search failing(stores::StoreError error) {
  return [=] { return stores::StoreResult<std::vector<core::AppInfo>>(std::unexpected(error)); };
}

class CheckRun : public testing::CheckFixture {
 protected:
  void SetUp() override {
    CheckFixture::SetUp();
    parts_.store = store_;
    // Answers with an empty object, so a test that uses these parts learns only how often the
    // server was asked.
    parts_.server_call = [this](const ServerRequest&) -> std::expected<json, ApiError> {
      ++server_calls_;
      return json::object();
    };
  }

  void answer_with_known_app_at(std::size_t place) { store_->search_answer = known_app_at(place); }

  std::uint64_t failures() {
    return engine_->failure_counts.with([](auto& map) {
      return map.contains(core::Source::AppleSearch) ? map[core::Source::AppleSearch] : 0;
    });
  }
  std::size_t broken_events() {
    const std::vector<std::string> types = event_types();
    return std::count(types.begin(), types.end(), "broken");
  }

  // The query has no answer yet, which makes it due for a search job in the next plan.
  void due_query() { track(product({.kind = "unreleased"}), query("word")); }

  std::shared_ptr<ScriptedStore> store_ = std::make_shared<ScriptedStore>();
  CheckRunParts parts_;
  int server_calls_ = 0;
};

TEST_F(CheckRun, TheKnownAppCheckDecidesOnTheFirstTenResults) {
  struct Case {
    std::string_view name;
    ScriptedStore::Search answer;
    bool decided;
    bool found;
  } cases[] = {
      {"tenth", known_app_at(10), true, true},
      {"eleventh", known_app_at(11), true, false},
      {"short answer", known_app_at(3, 4), true, true},
      {"unreadable", failing(stores::StoreError::unreadable("changed")), true, false},
      {"offline", failing(stores::StoreError::offline()), false, false},
      {"timeout", failing(stores::StoreError::timeout()), false, false},
      {"slowed", failing(stores::StoreError::slowed()), false, false},
      {"http", failing(stores::StoreError::http(500)), false, false},
  };
  for (const Case& c : cases) {
    // A stored day would make the run skip the search, as the once-a-day test below shows, and the
    // case would then test nothing.
    exec("DELETE FROM settings WHERE key='known_app_day'");
    // Starting from 1 tells three outcomes apart: untouched stays 1, recovered drops to 0, and a
    // missing known app ends at 4. That last one is three failures added at once, which pass
    // kBrokenAfter on the way (2, 3, 4) and so send exactly one "broken".
    engine_->failure_counts.set({{core::Source::AppleSearch, 1}});
    events().clear();
    store_->search_answer = c.answer;
    check_run_task(*engine_, parts_);
    const auto day = get_setting_int(db(), setting_key::kKnownAppDay);
    EXPECT_EQ(day.has_value(), c.decided) << c.name;
    // With no day stored, value_or supplies the expected value, so this checks the day only in the
    // decided cases.
    EXPECT_EQ(day.value_or(testing::kToday), testing::kToday) << c.name;
    EXPECT_EQ(failures(), c.decided ? (c.found ? 0 : 4) : 1) << c.name;
    EXPECT_EQ(broken_events(), c.decided && !c.found ? 1u : 0u) << c.name;
    EXPECT_EQ(event_types().back(), "progress") << c.name;  // the planner ran in every case
  }
}

// The second run skips the store search but still asks the server and plans, hence one search, two
// server calls and two wakes. The job still waiting from the first run is not queued twice.
TEST_F(CheckRun, TheKnownAppIsSearchedOnceADayAndThePoolAndPlannerStillRun) {
  due_query();
  answer_with_known_app_at(1);
  check_run_task(*engine_, parts_);
  check_run_task(*engine_, parts_);
  EXPECT_EQ(store_->searches, 1);
  EXPECT_EQ(server_calls_, 2);
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE kind='search'"), "1");
  EXPECT_EQ(wakes(), 2u);
}

// The event goes out when the count equals three, so the fourth and fifth failures are silent.
// Recovery erases the count, and three more failures reach the mark again.
TEST_F(CheckRun, BrokenIsSentOnceAtTheThirdFailureInARow) {
  for (int i = 0; i < 5; ++i) source_failed(*engine_, core::Source::Play);
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "broken"}, {"label", "Google Play"}}}));
  source_recovered(*engine_, core::Source::Play);
  for (int i = 0; i < 3; ++i) source_failed(*engine_, core::Source::Play);
  EXPECT_EQ(broken_events(), 2u);
  source_failed(*engine_, core::Source::ApplePage);
  EXPECT_EQ(broken_events(), 2u);  // each source counts alone
}

// A call that repeats the current state does nothing, and the engine starts out online, so the
// first call is silent. Going offline sends an event without a wake.
TEST_F(CheckRun, NetworkChangesAreSentAndComingBackWakesTheWorkers) {
  set_online(*engine_, true);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(wakes(), 0u);
  set_online(*engine_, false);
  set_online(*engine_, false);
  EXPECT_EQ(wakes(), 0u);
  set_online(*engine_, true);
  EXPECT_EQ(events(), (std::vector<json>{{{"type", "network"}, {"online", false}},
                                         {{"type", "network"}, {"online", true}}}));
  EXPECT_EQ(wakes(), 1u);
}

// Dropping a table makes the plan fail although a query is due and the known app was found. The
// missing wake shows that the run stopped there.
TEST_F(CheckRun, AFailedPlanEndsTheRunWithoutJobs) {
  due_query();
  answer_with_known_app_at(1);
  exec("DROP TABLE developers");
  check_run_task(*engine_, parts_);
  EXPECT_EQ(text("SELECT count(*) FROM jobs"), "0");
  EXPECT_EQ(wakes(), 0u);
}

using CheckRunOwnCall = testing::MakerFixture;

TEST_F(CheckRunOwnCall, WithoutACallOfItsOwnTheRunAsksThroughTheEnginesSignedCall) {
  server_.on("POST", "/v1/pool/lookup", quorvix::testing::json_response(R"({"results":[]})"));
  auto engine = open_maker();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->db->write([](db::Writer& w) {
    return w->exec_script(
        "INSERT INTO keywords (text,norm) VALUES ('word','word');"
        "INSERT INTO queries (keyword_id,country,platform) SELECT id,'us','iphone' FROM keywords;"
        "INSERT INTO products (id,kind,name,position,paused,created_at) "
        "VALUES (1,'unreleased','p',1,0,0);"
        "INSERT INTO product_countries VALUES (1,'us',0);"
        "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM queries;");
  }));
  // The empty second part is the missing server call, which makes the run fall back on the
  // engine's own.
  check_run_task(*engine, CheckRunParts{std::make_shared<ScriptedStore>(), {}});
  auto asked = seen("/v1/pool/lookup");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].signature_ok);
  EXPECT_EQ(json::parse(asked[0].seen.body)["items"][0]["keyword"], "word");
  // The planner ran after it.
  EXPECT_EQ(
      quorvix::testing::sql_text(*engine->db, "SELECT count(*) FROM jobs WHERE kind='search'"),
      "1");
  stop_engine(*engine);
}

}  // namespace
}  // namespace quorvix::engine
