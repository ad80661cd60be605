#include "core/source.h"

#include <gtest/gtest.h>

namespace quorvix::core {
namespace {

TEST(Sources, TableInOrder) {
  struct Case {
    Source source;
    std::string_view id, label;
    double per_minute;
  } cases[] = {
      {Source::AppleSearch, "apple_search", "App Store search", 10},
      {Source::ApplePage, "apple_page", "App Store pages", 5},
      {Source::AppleFeeds, "apple_feeds", "App Store charts and reviews", 12},
      {Source::AppleHints, "apple_hints", "App Store suggestions", 15},
      {Source::Play, "play", "Google Play", 8},
      {Source::PlaySearch, "play_search", "Google Play search", 6},
  };
  ASSERT_EQ(std::size(cases), kSources.size());
  for (size_t i = 0; i < kSources.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(kSources[i].source, c.source);
    EXPECT_EQ(source_id(c.source), c.id);
    EXPECT_EQ(source_label(c.source), c.label);
    EXPECT_EQ(source_info(c.source).per_minute, c.per_minute);
    EXPECT_EQ(source_from_id(c.id), c.source);
  }
  EXPECT_EQ(source_from_id("Apple_search"), std::nullopt);
  EXPECT_EQ(source_from_id(""), std::nullopt);
}

}  // namespace
}  // namespace quorvix::core
