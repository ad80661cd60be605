#include "engine/upkeep/warming.h"

#include "engine/planning/planner.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "db/day.h"
#include "engine/api/dispatch.h"
#include "engine/planning/planner.h"
#include "engine/tests/engine_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

// Two products with their own apps, countries and devices, tracking keywords checked over
// the last days, with ranks, last answers and a watched app.
std::string fixture_sql() {
  const std::int64_t today = db::day_of(testing::kNow);
  std::string sql =
      "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','101','Habits \u00e9',0),"
      "(2,'ios','102','Tides',0),(3,'ios','103','Other \"one\"',0);"
      "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0),"
      "(2,'app','Tides',2,0);"
      "INSERT INTO product_countries VALUES (1,'us',1),(1,'gb',2),(2,'de',1);";
  sql += fmt::format("INSERT INTO watched VALUES (1,{0}),(2,{0});", today - 60);
  for (int q = 1; q <= 12; ++q) {
    const int product = q <= 8 ? 1 : 2;
    const char* country = product == 2 ? "de" : (q % 2 == 0 ? "gb" : "us");
    const char* platform = q % 3 == 0 ? "ipad" : "iphone";
    sql += fmt::format(
        "INSERT INTO keywords VALUES ({0},'word {0}','word {0}');"
        "INSERT INTO queries VALUES ({0},{0},'{1}','{2}');"
        "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) VALUES "
        "({0},{3},{0},'',0,'you');",
        q, country, platform, product);
    for (int back = 0; back < 5; ++back) {
      sql += fmt::format(
          "INSERT INTO checks VALUES ({0},{1},{2},NULL,1,x'');"
          "INSERT INTO ranks VALUES ({0},{3},{1},{4});",
          q, today - back * 2, 100 + q, product, 1 + (q + back) % 9);
    }
    sql += fmt::format(
        "INSERT INTO latest VALUES ({0},{1},'device',{2},x'','[[1,5,null],[3,2,null]]',40,0.5,"
        "0.25);",
        q, testing::kNow - 3600, 100 + q);
  }
  return sql;
}

class WarmingTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    auto engine = open();
    ASSERT_TRUE(engine);
    auto filled = engine->db->write([](db::Writer& w) { return w->exec_script(fixture_sql()); });
    ASSERT_TRUE(filled) << db::debug_text(filled.error());
  }

  // The texts of the library and of every keyword table the page can ask for.
  static std::vector<std::string> answers(Engine& engine) {
    std::vector<std::string> out;
    const Caller page = Caller::page();
    auto library = api::dispatch(engine, page, "library", json::object());
    EXPECT_TRUE(library);
    if (library) out.push_back(api::answer_text(*library));
    // What a plan would queue, from what plans keep.
    auto planned = due_jobs(engine, false, std::nullopt);
    EXPECT_TRUE(planned);
    std::string keys;
    for (const db::NewJob& job : planned.value_or(std::vector<db::NewJob>{})) {
      keys += fmt::format("{}={} ", job.key, job.priority);
    }
    out.push_back(keys);
    for (const auto& [product, country] :
         {std::pair{1, "us"}, {1, "gb"}, {2, "de"}, {2, "us"}, {3, "us"}}) {
      for (const char* platform : {"iphone", "ipad"}) {
        auto table =
            api::dispatch(engine, page, "keywords",
                          {{"product", product}, {"country", country}, {"platform", platform}});
        out.push_back(table ? api::answer_text(*table) : std::string(table.error().code()));
      }
    }
    return out;
  }
};

TEST_F(WarmingTest, WarmedAnswersEqualColdOnes) {
  std::vector<std::string> cold;
  {
    auto engine = open();
    ASSERT_TRUE(engine);
    cold = answers(*engine);
  }
  auto engine = open();
  ASSERT_TRUE(engine);
  const Warmed warmed = warm_kept_views(*engine, {});
  EXPECT_FALSE(warmed.stopped);
  // Product 1: us and gb on both devices; product 2: de on both.
  EXPECT_EQ(warmed.tables, 6u);
  EXPECT_TRUE(warmed.plans);
  EXPECT_EQ(answers(*engine), cold);
  // The warmed state still follows writes.
  auto wrote = engine->db->write(
      [](db::Writer& w) { return w->exec_script("UPDATE latest SET total=999 WHERE query_id=1"); });
  ASSERT_TRUE(wrote);
  auto after = answers(*engine);
  EXPECT_NE(after, cold);
  {
    engine.reset();
    auto fresh = open();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(answers(*fresh), after);
  }
}

// A request in flight holds the warming back, and a stop while it waits ends it at once.
TEST_F(WarmingTest, WaitsForRequestsAndStopsWhileWaiting) {
  auto engine = open();
  ASSERT_TRUE(engine);
  engine->requests.enter();
  std::stop_source stop;
  Warmed warmed;
  std::jthread warming([&] { warmed = warm_kept_views(*engine, stop.get_token()); });
  stop.request_stop();
  warming.join();
  EXPECT_TRUE(warmed.stopped);
  EXPECT_EQ(warmed.tables, 0u);

  engine->requests.leave();
  EXPECT_EQ(warm_kept_views(*engine, {}).tables, 6u);
}

// Shutting down while the warming runs, or while it waits for a request, joins it cleanly.
TEST_F(WarmingTest, ShutdownDuringWarmingIsClean) {
  for (bool busy : {false, true}) {
    auto engine = open();
    ASSERT_TRUE(engine);
    if (busy) engine->requests.enter();
    spawn_warming(*engine);
    stop_engine(*engine);
    EXPECT_EQ(engine->tasks.running(), 0u);
    if (busy) engine->requests.leave();
  }
}

}  // namespace
}  // namespace quorvix::engine
