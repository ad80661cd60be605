#include "core/regex.h"

#include <gtest/gtest.h>

namespace quorvix::core {
namespace {

TEST(Regex, FindsTheWholeMatchAndTheFirstGroup) {
  auto regex = Regex::compile(R"(<b>(.*?)</b>)");
  ASSERT_TRUE(regex) << regex.error();
  auto found = regex->find("x <b>one</b> <b>two</b>", 4);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->begin, 13u);
  EXPECT_EQ((*found)->group, "two");
  auto none = regex->find("nothing here");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_TRUE(regex->find("<b></b>", 99) && !*regex->find("<b></b>", 99));
}

TEST(Regex, UnicodeAndCaselessOptions) {
  auto word = Regex::compile(R"(\bcafé\b)", {.unicode = true, .caseless = true});
  ASSERT_TRUE(word) << word.error();
  EXPECT_TRUE(word->matches("Un CAFÉ noir"));
  EXPECT_FALSE(word->matches("cafés"));
  EXPECT_FALSE(word->matches("caf\xC3"));  // ill-formed input does not match
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("(unclosed"), std::string::npos);
}

}  // namespace
}  // namespace quorvix::core
