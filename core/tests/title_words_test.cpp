#include "core/title_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix::core {
namespace {

using Words = std::vector<std::string>;

TEST(TitleWords, ProposesWordsPairsAndTriples) {
  struct Case {
    std::string_view title, subtitle;
    Words out;
  } cases[] = {
      {"Photo Editor - Pro Filters",
       "",
       {"photo editor", "photo", "editor", "pro filters", "pro", "filters"}},
      {"Learn Spanish with Friends", "", {"learn spanish", "learn", "spanish", "friends"}},
      {"Cut the Rope", "", {"cut", "rope"}},
      {"Calm: Sleep & Meditation", "", {"calm", "sleep", "meditation"}},
      {"Go Go Go", "", {"go go", "go go go"}},
      {"Tinder Dating App", "", {"tinder dating", "tinder", "dating"}},
      {"ＰＨＯＴＯ Lab", "", {"photo lab", "photo", "lab"}},
      {"Habit Tracker Daily",
       "",
       {"habit tracker", "habit", "tracker daily", "tracker", "daily", "habit tracker daily"}},
      // No pair across a separator of any kind, nor from title to subtitle.
      {"Snap|Edit/Share·Crop–Trim—Fit+Go!Now.Be,Me",
       "",
       {"snap", "edit", "share", "crop", "trim", "fit", "now"}},
      {"Focus Timer",
       "Study Planner",
       {"focus timer", "focus", "timer", "study planner", "study", "planner"}},
      {"Music", "music player", {"music", "music player", "player"}},
      {"", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(title_words(c.title, c.subtitle), c.out) << c.title;
}

TEST(SplitKeywords, SplitsTidiesAndDropsRepeats) {
  struct Case {
    std::string_view in;
    Words out;
  } cases[] = {
      {"photo editor, Photo  Editor ;video\n\nfilters", {"photo editor", "video", "filters"}},
      {"写真、編集，動画", {"写真", "編集", "動画"}},
      {"a\rb\tc;d،e", {"a", "b", "c", "d", "e"}},
      {"", {}},
      {" , ; ", {}},
      {"  Habit\u3000 Tracker  ", {"Habit Tracker"}},
      {"İstanbul, istanbul", {"İstanbul"}},
      {"ＰＨＯＴＯ,photo", {"ＰＨＯＴＯ"}},
      {"photo,\u200B,\uFEFF\u200B ;video", {"photo", "video"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_keywords(c.in), c.out) << c.in;
}

TEST(SplitKeywords, LimitsPiecesTo100CodePointsAfterTidying) {
  const std::string hundred(100, 'a');
  EXPECT_EQ(split_keywords(hundred), Words{hundred});
  EXPECT_EQ(split_keywords(std::string(101, 'a')), Words{});
  EXPECT_EQ(split_keywords("   " + hundred + "  "), Words{hundred});

  std::string hundred_e;  // 100 code points, 200 bytes
  for (int i = 0; i < 100; ++i) hundred_e += "é";
  EXPECT_EQ(split_keywords(hundred_e), Words{hundred_e});
  EXPECT_EQ(split_keywords(hundred_e + "é"), Words{});
}

}  // namespace
}  // namespace quorvix::core
