/*
 * Runs the popularity functions against the test database held by the fixture. An import stores
 * one country's list together with a row about its week; lookups then give the state and value of
 * one text, and searches give ordered hits. The state depends first on whether the country has an
 * import at all, then on whether that import was covered and holds the text. Imports within a test
 * build on each other, so their order matters.
 */
#include "db/library/popularity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using Entries = std::vector<PopularityEntry>;
using Hits = std::vector<PopularityHit>;

class PopularityTest : public ::testing::Test {
 protected:
  void import(std::string_view country, Entries entries, bool covered = true,
              std::optional<std::string> week = "2024-W10") {
    // The 1234 is the import time, which comes back as the last field of PopularityWeek. A failed
    // ASSERT_TRUE returns from this helper alone, so the test body still goes on.
    auto done = import_popularity(t_.db(), country, week, "server", covered, entries, 1234);
    ASSERT_TRUE(done) << debug_text(done.error());
  }
  Popularity of(std::string_view country, std::string_view text) {
    auto p = popularity_of_text(t_.db(), country, text);
    EXPECT_TRUE(p) << debug_text(p.error());
    return p.value_or(Popularity{});
  }
  Hits search(std::string_view filter, std::int64_t limit = 100) {
    auto hits = search_popularity(t_.db(), "us", filter, limit);
    EXPECT_TRUE(hits) << debug_text(hits.error());
    return hits.value_or(Hits{});
  }

  testing::TestDb t_;
};

TEST_F(PopularityTest, StatesOfOneKeyword) {
  EXPECT_EQ(of("us", "photo editor").state, PopularityState::Waiting);
  EXPECT_FALSE(popularity_week(t_.db(), "us").value());

  import("us", {{"Photo Editor", 30}, {"photo  editor", 50}, {"   ", 99}, { "old", 5 }});
  // Letter case and repeated blanks are folded, so the 30 and the 50 fall on one keyword and 50 is
  // kept.
  EXPECT_EQ(of("us", "PHOTO editor"), (Popularity{PopularityState::Known, 50}));
  EXPECT_EQ(of("us", "old"), (Popularity{PopularityState::Known, 5}));
  EXPECT_EQ(of("us", "video").state, PopularityState::None);
  EXPECT_EQ(of("de", "photo editor").state, PopularityState::Waiting);
  auto count = t_->read(
      [](Connection& c) { return c.query_one<std::int64_t>("SELECT count(*) FROM popularity"); });
  // Four entries leave two rows, since two spellings merge and the blank one is dropped.
  EXPECT_EQ(count.value_or(-1), 2);

  // A new list replaces the old one whole.
  import("us", {{ "photo editor", 40 }});
  EXPECT_EQ(of("us", "old").state, PopularityState::None);
  EXPECT_EQ(of("us", "photo editor").value, 40);

  import("us", {}, false, std::nullopt);
  EXPECT_EQ(of("us", "photo editor").state, PopularityState::NotCovered);
  auto week = popularity_week(t_.db(), "us");
  // The result is checked before the optional inside it, because the double star below needs both
  // to hold a value.
  ASSERT_TRUE(week && *week);
  EXPECT_EQ(**week, (PopularityWeek{std::nullopt, "server", false, 1234}));

  import("gb", {}, true, std::nullopt);
  // An empty list that is covered gives None; Waiting is for a country without an import.
  EXPECT_EQ(of("gb", "anything").state, PopularityState::None);
}

TEST(Popularity, JsonForm) {
  struct Case {
    Popularity p;
    std::string_view json;
  } cases[] = {
      {{PopularityState::Known, 7}, R"({"state":"known","value":7})"},
      {{PopularityState::None, 0}, R"({"state":"none"})"},
      {{PopularityState::NotCovered, 0}, R"({"state":"not_covered"})"},
      {{PopularityState::Waiting, 0}, R"({"state":"waiting"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(nlohmann::json(c.p).dump(), c.json);
}

TEST_F(PopularityTest, SearchOrderAndFilter) {
  import("us", {{"photo editor", 50},
                {"best photo app", 20},
                {"video", 50},
                {"alpha", 50},
                {"music", 10},
                {"100% free", 5},
                {"a_b", 4},
                { "axb",
                  3 }});
  import("de", {{ "photo", 99 }});
  // The filter is trimmed, ignores case and matches anywhere in the text. The 99 of de stays out
  // because search asks for us.
  EXPECT_EQ(search(" Photo "), (Hits{{"photo editor", 50}, {"best photo app", 20}}));
  // Higher values come first and equal ones go by text, so the limit of 3 takes the three 50s
  // alphabetically.
  EXPECT_EQ(search("", 3), (Hits{{"alpha", 50}, {"photo editor", 50}, {"video", 50}}));
  EXPECT_EQ(search("  ", 1), (Hits{{"alpha", 50}}));
  // What the user types is matched as it stands: no wildcards.
  EXPECT_EQ(search("%"), (Hits{{"100% free", 5}}));
  // As a LIKE wildcard the underscore would bring in "axb" too.
  EXPECT_EQ(search("a_b"), (Hits{{"a_b", 4}}));
  EXPECT_TRUE(search("zzz").empty());
}

}  // namespace
}  // namespace quorvix::db
