#include "stores/app_store_hints.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace quorvix::stores {
namespace {

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(QUORVIX_SOURCE_DIR) + "/stores/tests/fixtures/app_store/" +
                   std::string(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AppStoreHints, ReadsTheTermsInOrderWithEntitiesDecoded) {
  auto hints = parse_hints(fixture("hints.plist"));
  ASSERT_TRUE(hints) << hints.error().text;
  // Duplicates and empty texts stay; the url strings are not terms.
  EXPECT_EQ(*hints, (std::vector<std::string>{"habit tracker", "habits & routines", "",
                                              "habit tracker"}));
}

TEST(AppStoreHints, RefusesAnythingButAPropertyList) {
  auto page = parse_hints(fixture("error_page.html"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, StoreErrorKind::Unreadable);
  EXPECT_EQ(page.error().text, "not a suggestion list");

  auto empty = parse_hints(fixture("hints_empty.plist"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(AppStoreHints, MatchesTermsOnlyWithinOneLine) {
  struct Case {
    std::string body;
    std::vector<std::string> terms;
  } cases[] = {
      {"<key>term</key>\n\t <string>a</string>", {"a"}},
      {"<key>term</key><string>a &amp;lt; b</string>", {"a &lt; b"}},  // decoded once
      {"<key>term</key><string>two\nlines</string><key>term</key><string>b</string>", {"b"}},
      {"<key>term</key><string>a</string><string>b</string>", {"a"}},
      {"<key>Term</key><string>a</string>", {}},
      {"<key>term</key><string>unclosed", {}},
  };
  for (const auto& c : cases) {
    auto hints = parse_hints("<plist>" + c.body + "</plist>");
    ASSERT_TRUE(hints) << c.body;
    EXPECT_EQ(*hints, c.terms) << c.body;
  }
}

}  // namespace
}  // namespace quorvix::stores
