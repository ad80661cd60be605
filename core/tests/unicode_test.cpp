#include "core/unicode.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvix::core {
namespace {

using namespace std::string_view_literals;

TEST(Unicode, TellsWellFormedUtf8) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},       // U+FFFD itself is a character
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"a\0b"sv, true},             // NUL is a character
  };
  for (auto [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

TEST(Unicode, TrimsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"  new title ", "new title"},
      {"\u3000\u00A0inner  space\u2003", "inner  space"},
      {"\u200Bkept\u200B", "\u200Bkept\u200B"},  // zero-width space is no White_Space
      {"\u00E9", "\u00E9"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

}  // namespace
}  // namespace quorvix::core
