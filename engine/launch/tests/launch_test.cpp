/*
 * Checks that keywords whose searches were never queued get them at the next launch. The first
 * half opens the engine without launching it, shapes the tables by SQL and uses a trigger to make
 * job inserts fail, as a kill would leave them. The second half launches on the same folder and
 * waits until the queue holds the missing searches.
 */
#include "engine/launch/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/caller.h"
#include "engine/settings/settings_table.h"
#include "testing/scoped_tz.h"
#include "testing/sql_text.h"
#include "testing/temp_folder.h"
#include "testing/test_store.h"
#include "testing/threads.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

class FirstChecksTest : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE leaves only this helper; the test body runs on.
  void exec(Engine& engine, const std::string& sql) {
    auto ran = engine.db->write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }

  // A failed call is reported but does not stop the test: a fatal ASSERT cannot be used in a
  // function that returns a value, so null JSON comes back instead.
  json call(Engine& engine, std::string_view method, json args) {
    auto answer = api::dispatch(engine, Caller::page(), method, std::move(args));
    EXPECT_TRUE(answer) << method << ": " << answer.error().message;
    return answer ? api::answer_value(std::move(*answer)) : json();
  }

  // "keyword/country=priority" of every search job, in queue order.
  std::string searches(Engine& engine) {
    return quorvix::testing::sql_text(
        *engine.db,
        "SELECT group_concat(t, ' ') FROM (SELECT k.norm||'/'||q.country||'='||j.priority AS t "
        "FROM jobs j JOIN queries q ON q.id=j.query_id JOIN keywords k ON k.id=q.keyword_id "
        "WHERE j.kind='search' ORDER BY j.id)");
  }

  quorvix::testing::ScopedTz utc_{"UTC"};
  quorvix::testing::TempFolder tmp_;
  std::filesystem::path dir_ = tmp_ / "data";
  quorvix::testing::TestStore store_;
};

TEST_F(FirstChecksTest, KeywordsAddedJustBeforeAKillAreCheckedAfterTheNextStart) {
  {
    // open_engine starts no source workers, so the queue changes only through the calls below. The
    // scope lets go of this engine before the launch opens the same folder.
    auto opened = open_engine(dir_, store_.launch_parts().engine);
    ASSERT_TRUE(opened) << opened.error().code();
    Engine& engine = **opened;
    exec(engine,
         "INSERT INTO products (id,kind,name,position,paused,created_at) VALUES "
         "(1,'idea','live',1,0,0),(2,'idea','paused',2,1,0);"
         "INSERT INTO product_countries VALUES (1,'us',0),(2,'us',0);");
    // What a check or a queueing already took care of stays as it is.
    call(engine, "keywords.add",
         {{"product", 1}, {"text", "checked, failed, waiting"}, {"countries", {"us"}}});
    // "checked" gets a result and "failed" a failure, both left without a job, while "waiting"
    // keeps its job. Priority 5 tells that old job apart from newly queued ones, which are
    // expected at 0.
    exec(engine,
         "INSERT INTO latest (query_id,at,total,apps,top) SELECT q.id,1,0,x'','[]' FROM queries "
         "q JOIN keywords k ON k.id=q.keyword_id WHERE k.norm='checked';"
         "INSERT INTO failures SELECT q.id,1,'offline' FROM queries q JOIN keywords k ON "
         "k.id=q.keyword_id WHERE k.norm='failed';"
         "DELETE FROM jobs WHERE query_id IN (SELECT q.id FROM queries q JOIN keywords k ON "
         "k.id=q.keyword_id WHERE k.norm IN ('checked','failed'));"
         "UPDATE jobs SET priority=5;");

    // Every adding commits, then its searches are lost, as a kill in between leaves it.
    exec(engine,
         "CREATE TRIGGER killed BEFORE INSERT ON jobs BEGIN SELECT RAISE(ABORT,'killed'); END;");
    // The call helper expects success, so the adding has to succeed even while the trigger aborts
    // each job insert.
    const json added = call(engine, "keywords.add",
                            {{"product", 1}, {"text", "alpha, beta"}, {"countries", {"us"}}});
    call(engine, "keywords.copy", {{"ids", added["tracked"]}, {"countries", {"de"}}});
    call(engine, "keywords.add",
         {{"product", 2}, {"text", "resting"}, {"countries", {"us"}}});  // a paused product
    EXPECT_EQ(searches(engine), "waiting/us=5");
    exec(engine, "DROP TRIGGER killed;");
    // The workers and the day's check leave the queue as the start made it.
    call(engine, "pause", {{"on", true}});
    ASSERT_TRUE(set_setting_int(*engine.db, setting_key::kPlannedAt,
                                std::numeric_limits<std::int64_t>::max()));
  }

  auto launched = launch_engine(dir_, store_.launch_parts());
  ASSERT_TRUE(launched) << launched.error().code();
  Engine& engine = **launched;
  // Queued on the workers' side, so after the launch has answered.
  constexpr std::string_view kWant = "waiting/us=5 alpha/us=0 beta/us=0 alpha/de=0 beta/de=0";
  EXPECT_TRUE(quorvix::testing::comes_true_within(std::chrono::seconds(60),
                                                  [&] { return searches(engine) == kWant; }));
  // Repeats the comparison so that a timeout prints the actual queue. "resting" is absent because
  // its product is paused, "checked" and "failed" because they already had an outcome.
  EXPECT_EQ(searches(engine), kWant);
  EXPECT_EQ(quorvix::testing::sql_text(*engine.db, "SELECT manual FROM runs ORDER BY id DESC"),
            "1");
  // Called while the fixture's folder and store still exist, since the engine was launched on
  // both.
  stop_engine(engine);
}

}  // namespace
}  // namespace quorvix::engine
