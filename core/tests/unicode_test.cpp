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

TEST(Utf8Lossy, ReplacesEachBadPart) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // a cut sequence is one part
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (auto [in, out] : cases) EXPECT_EQ(lossy_utf8(in), out);
}

}  // namespace
}  // namespace quorvix::core
