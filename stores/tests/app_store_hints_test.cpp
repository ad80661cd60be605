/*
 * Tests the search-hints reader, first parse_hints on property-list text and then hints against a
 * fake store server. The parsing part pins which strings count as terms and that entities are
 * decoded once. The fetching part checks the storefront header, the encoded query and how refused
 * countries, error pages and a 429 answer are reported.
 */
#include "stores/app_store_hints.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

std::string fixture(std::string_view name) {
  return read_fixture("app_store/" + std::string(name));
}

TEST(AppStoreHints, ReadsTheTermsInOrderWithEntitiesDecoded) {
  auto hints = parse_hints(fixture("hints.plist"));
  ASSERT_TRUE(hints) << hints.error().text;
  // Duplicates and empty texts stay; the url strings are not terms.
  EXPECT_EQ(*hints,
            (std::vector<std::string>{"habit tracker", "habits & routines", "", "habit tracker"}));
}

TEST(AppStoreHints, RefusesAnythingButAPropertyList) {
  // An HTML page is an error, while a property list without terms is a valid, empty answer;
  // callers can tell the two apart.
  auto page = parse_hints(fixture("error_page.html"));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, StoreErrorKind::Unreadable);
  EXPECT_EQ(page.error().text, "not a suggestion list");

  auto empty = parse_hints(fixture("hints_empty.plist"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// White space, line breaks included, may stand between the key and its string, but not a line
// break within the string. "two\nlines" is skipped and reading goes on to "b". Only the string
// right after a key counts, the key is case-sensitive, and an unclosed string gives no term.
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

namespace quorvix::stores {
namespace {

// As the fetcher is made from the server and the clock, it has to be declared after both.
class AppStoreHintsFetch : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
  static constexpr std::string_view kPath = "/WebObjects/MZSearchHints.woa/wa/hints";
};

TEST_F(AppStoreHintsFetch, SendsTheStorefrontHeader) {
  server.on("GET", std::string(kPath), testing::Response::text(fixture("hints.plist")));
  // The country selects the number at the start of the header, in either case: "us" and "US" both
  // send 143441, "de" sends 143443.
  struct Case {
    std::string_view country;
    std::string storefront;
  } cases[] = {{"us", "143441-1,29"}, {"US", "143441-1,29"}, {"de", "143443-1,29"}};
  for (const auto& c : cases) {
    // The term holds a space and an "&" on purpose. They must arrive as "+" and "%26", since a
    // bare "&" would end the term parameter early.
    auto terms = hints(fetcher, "habit t&", c.country);
    ASSERT_TRUE(terms) << store_error_technical(terms.error());
    EXPECT_EQ(terms->size(), 4u);
    auto seen = server.requests().back();
    EXPECT_EQ(seen.host, kAppleHintsHost);
    EXPECT_EQ(seen.target, std::string(kPath) + "?clientApplication=Software&term=habit+t%26");
    EXPECT_EQ(seen.header("X-Apple-Store-Front"), c.storefront) << c.country;
  }
}

TEST_F(AppStoreHintsFetch, RefusesUnknownCountriesAndReadsErrorPages) {
  // A storefront number is not accepted in place of a country code, nor is a code with a suffix.
  // None of these four calls may reach the server.
  for (std::string_view country : {"", "xx", "143441", "us-1"}) {
    EXPECT_EQ(hints(fetcher, "a", country), std::unexpected(StoreError::not_found())) << country;
  }
  EXPECT_TRUE(server.requests().empty());
  server.on("GET", std::string(kPath), testing::Response::text(fixture("error_page.html")));
  EXPECT_EQ(hints(fetcher, "a", "gb"),
            std::unexpected(StoreError::unreadable("not a suggestion list")));
  // Registering the same path again replaces the earlier answer, so the next call meets the 429
  // and reports it as slowed, not as unreadable.
  server.on("GET", std::string(kPath), testing::Response::text("", 429));
  EXPECT_EQ(hints(fetcher, "a", "gb"), std::unexpected(StoreError::slowed()));
}

}  // namespace
}  // namespace quorvix::stores
