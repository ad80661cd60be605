#include "core/repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix::core {
namespace {

TEST(EarlierEqual, AnswersTheLastEqualTextBeforeEach) {
  constexpr std::size_t no = kNoEarlier;
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::size_t> earlier;
  } cases[] = {
      {{}, {}},
      {{"a"}, {no}},
      {{"a", "b", "a", "c", "b", "a"}, {no, no, 0, no, 1, 2}},
      {{"x", "x", "x", "x"}, {no, 0, 1, 2}},
      {{"", "kw 1", "", "kw 10", "kw 1"}, {no, no, 0, no, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(earlier_equal(c.texts.size(), [&](std::size_t i) { return c.texts[i]; }), c.earlier);
  }
}

}  // namespace
}  // namespace quorvix::core
