#include "stores/play_search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvix::stores {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QUORVIX_SOURCE_DIR) + "/stores/tests/fixtures/play/" +
                   std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string page_of(std::string_view block) {
  return "<script>AF_initDataCallback({key: 'ds:3', hash: '2', data:" + std::string(block) +
         ", sideChannel: {}});</script>";
}

TEST(PlaySearch, ReadsTheListAtItsUsualPlace) {
  auto hits = parse_play_search(fixture("search.html"));
  ASSERT_TRUE(hits.has_value()) << hits.error().text;
  struct Want {
    std::string_view package, name, developer;
    std::optional<double> rating;
  } want[] = {
      {"com.greenleaf.habits", "Habit Garden: Daily Planner", "Green Leaf Apps", 4.6},
      {"com.loop.habits", " Loop &amp; Habit ", "Loop Studio", 4.0},  // name as shown
      {"com.quiet.dev", "No developer shown", "", std::nullopt},      // fourteen elements
      {"com.quoted.rating", "Rating as text", "", std::nullopt},      // rating is a string
  };
  ASSERT_EQ(hits->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ((*hits)[i].package, want[i].package) << i;
    EXPECT_EQ((*hits)[i].name, want[i].name) << i;
    EXPECT_EQ((*hits)[i].developer, want[i].developer) << i;
    EXPECT_EQ((*hits)[i].rating, want[i].rating) << i;
  }
}

TEST(PlaySearch, FindsAMovedListByItsShape) {
  // No list at the usual place; a list of 3 and, later, one of 30 (plus a repeat) elsewhere.
  auto hits = parse_play_search(fixture("search_moved.html"));
  ASSERT_TRUE(hits.has_value()) << hits.error().text;
  ASSERT_EQ(hits->size(), 30u);
  EXPECT_EQ((*hits)[0].package, "com.deep.app00");
  EXPECT_EQ((*hits)[1].name, "Deep app 1");  // the first of the two places stays
  EXPECT_EQ((*hits)[29].package, "com.deep.app29");
}

TEST(PlaySearch, PrefersTheUsualPlaceAndTheLaterListOnATie) {
  auto entry = [](std::string package) {
    return "[[[\"" + package + "\"], null, null, \"" + package + "\"]]";
  };
  std::string three = "[" + entry("a.one") + "," + entry("a.two") + "," + entry("a.three") + "]";
  std::string other = "[" + entry("b.one") + "," + entry("b.two") + "," + entry("b.three") + "]";

  // Tie between two lists found by the walk: the later one.
  auto hits = parse_play_search(page_of("[" + three + "," + other + "]"));
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].package, "b.one");

  // A list at the usual place is taken even when none of it reads; the walk is not tried.
  std::string usual =
      "[[null,[[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,"
      "null,null,null,null,null,null,null,[[\"junk\", 3]]]]], " +
      three + "]";
  hits = parse_play_search(page_of(usual));
  ASSERT_TRUE(hits.has_value());
  EXPECT_TRUE(hits->empty());
}

TEST(PlaySearch, SaysSoWhenThereAreNoResults) {
  for (std::string page : {std::string("<html><body>Nothing</body></html>"),
                           page_of("[[null, \"no lists\"]]"), page_of("[[[broken")}) {
    auto hits = parse_play_search(page);
    ASSERT_FALSE(hits.has_value()) << page;
    EXPECT_EQ(hits.error().kind, StoreErrorKind::Unreadable);
    EXPECT_EQ(hits.error().text, "no search results");
  }
}

}  // namespace
}  // namespace quorvix::stores
