/*
 * Tests the folding of text that lets keywords and names be compared. keyword_norm gives the
 * folded text, norm_words splits it into words, norm_compact takes the spaces out, and
 * words_in_name decides whether a name holds a keyword. The platform texts and the two length
 * counters for UTF-8 are tested at the end.
 */
#include "core/norm.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "core/unicode.h"

namespace quorvix::core {
namespace {

// Compatibility forms are unified, case is lowered, and runs of white space shrink to one space or
// vanish at the ends. Two results differ from plain lower-casing: İ gives a bare i without a
// combining dot, and a final Σ gives σ, not ς. Ill-formed bytes become U+FFFD.
TEST(Norm, FoldsToOneForm) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"  Photo\tEDITOR  ", "photo editor"},
      {"photo\u00A0\u200B editor", "photo editor"},
      {" \u200B\uFEFF\t\u3000 ", ""},
      {"", ""},
      {"\uFEFFbom", "bom"},
      {"a\u2028\u0085\u1680b", "a b"},
      {"İstanbul", "istanbul"},
      {"ISTANBUL", "istanbul"},
      {"I\u0307stanbul", "istanbul"},  // composes to U+0130 first
      {"ΟΔΟΣ", "οδοσ"},
      {"ΣΑΣ Σ", "σασ σ"},
      {"ＰＨＯＴＯ", "photo"},
      {"ｐｈｏｔｏ１２３", "photo123"},
      {"ﬁt", "fit"},
      {"Café", "café"},
      {"Cafe\u0301", "café"},
      {"x²", "x2"},
      {"写真\u3000編集", "写真 編集"},
      {"ẞ Straße", "ß straße"},
      {"\u212A\u2126", "kω"},  // Kelvin and ohm signs
      {"𐐀𐐁", "𐐨𐐩"},            // above U+FFFF
      {"Ab\xFF"
       "C\xE2\x82",
       "ab\uFFFDc\uFFFD"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(keyword_norm(in), out) << in;
  // Accents are kept, so the two spellings stay different keywords.
  EXPECT_NE(keyword_norm("Café"), keyword_norm("cafe"));
}

// Every character that NFKC leaves alone is lowered by its full mapping taken
// alone in the root locale, U+0130 and white space aside.
TEST(Norm, LowersEveryCharacterByItsFullMapping) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
  ASSERT_TRUE(U_SUCCESS(error));
  for (UChar32 c = 1; c <= 0x10FFFF; ++c) {
    // Surrogates are no characters of their own, and U+0130 and white space follow rules of their
    // own, tested above. Characters that NFKC changes are skipped below, as their result is not
    // just the lower-case mapping.
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x130 || is_keyword_space(c)) continue;
    const icu::UnicodeString alone(c);
    if (!nfkc->isNormalized(alone, error)) continue;
    // One character can lower to several UTF-16 units, so the buffer has room for more than one; n
    // is the length really used.
    std::array<UChar, 8> lower{};
    const int32_t n =
        u_strToLower(lower.data(), lower.size(), alone.getBuffer(), alone.length(), "", &error);
    std::string expected;
    icu::UnicodeString(lower.data(), n).toUTF8String(expected);
    std::string in;
    alone.toUTF8String(in);
    ASSERT_EQ(keyword_norm(in), expected) << std::hex << c;
  }
}

// Splitting works on the folded text: ½ turns into 1, a fraction slash and 2, and so gives two
// words. An underscore joins, an apostrophe separates, and repeated words are kept.
TEST(Norm, SplitsWords) {
  struct Case {
    std::string_view in;
    std::vector<std::string> words;
  } cases[] = {
      {"Photo-Editor: Pro!", {"photo", "editor", "pro"}},
      {"!!!", {}},
      {"c++ & snake_case", {"c", "snake_case"}},
      {"don't stop", {"don", "t", "stop"}},
      {"x² ½ Ⅻ", {"x2", "1", "2", "xii"}},
      {"ｓｕｐｅｒ　ＡＰＰ", {"super", "app"}},
      {"写真 編集", {"写真", "編集"}},
      {"go go", {"go", "go"}},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_words(c.in), c.words) << c.in;
}

TEST(Norm, CompactDropsSpaces) {
  EXPECT_EQ(norm_compact("Photo  Editor"), "photoeditor");
  EXPECT_EQ(norm_compact(" 写真\u3000編集 "), "写真編集");
  EXPECT_EQ(norm_compact(""), "");
}

// Each word of the keyword must be in the name, in any order, with singular and plural matching
// both ways. Part of a word is not enough, so "edit" does not match "Editor". Chinese, Japanese
// and Thai words may be found inside a longer unspaced run. A keyword without any word never
// matches.
TEST(Norm, WordsInName) {
  struct Case {
    std::string_view keyword, name;
    bool in;
  } cases[] = {
      {"photo editors", "Photo Editor", true},
      {"game", "Best Games 2024", true},
      {"games", "Game Center", true},
      {"editor photo", "Photo Editor", true},
      {"photo photo", "Photo Editor", true},
      {"edit", "Photo Editor", false},
      {"gamess", "Game", false},
      {"", "Photo Editor", false},
      {"!!!", "Photo Editor", false},
      {"photo", "", false},
      {"写真 編集", "写真編集アプリ", true},
      {"写真 編集", "写真アプリ", false},
      {"写真", "写真", true},
      {"แต่งรูป", "แอปแต่งรูปภาพ", true},
      {"photo 写真", "写真 photo editor", true},
  };
  for (auto [keyword, name, in] : cases) {
    EXPECT_EQ(words_in_name(keyword, name), in) << keyword << " / " << name;
  }
}

TEST(Norm, ReadsPlatformTextsExactly) {
  EXPECT_EQ(platform_from_text("iphone"), Platform::Iphone);
  EXPECT_EQ(platform_from_text("ipad"), Platform::Ipad);
  EXPECT_EQ(platform_from_text("mac"), Platform::Mac);
  for (std::string_view no : {"iPhone", " mac", "mac ", "", "watch"}) {
    EXPECT_EQ(platform_from_text(no), std::nullopt) << no;
  }
  // Going to text and back ties the two functions together, so that they cannot drift apart.
  for (Platform p : {Platform::Iphone, Platform::Ipad, Platform::Mac}) {
    EXPECT_EQ(platform_from_text(platform_text(p)), p);
  }
}

// Each replacement counts as one code point and one UTF-16 unit. A sequence cut short is replaced
// as a whole, so E2 82 before a letter gives 1 + 1 = 2, while bytes that can never start or
// continue a valid character count one by one: the surrogate ED A0 80 gives 3.
TEST(Unicode, CountsIllFormedBytesAsReplacements) {
  struct Case {
    std::string_view in;
    std::size_t code_points, utf16;
  } cases[] = {
      {"abc", 3, 3},
      {"é€", 2, 2},
      {"😀x", 2, 3},
      {"\xE2\x82"
       "d",
       2, 2},                      // cut sequence, then a letter
      {"\xC0\xAF", 2, 2},          // overlong
      {"\xED\xA0\x80", 3, 3},      // surrogate
      {"\xF4\x90\x80\x80", 4, 4},  // above U+10FFFF
  };
  for (auto [in, cps, units] : cases) {
    EXPECT_EQ(code_point_count(in), cps) << in;
    EXPECT_EQ(utf16_length(in), units) << in;
  }
}

}  // namespace
}  // namespace quorvix::core
