/*
 * Feeds App Store pages to parse_app_page and compares the record it builds from the JSON in the
 * page's script block. Small cases go through page_with and read, which wrap a JSON value in a
 * minimal page; larger ones use a stored page, whole or with one place replaced. The block id and
 * the field pointers come from Rules, so some tests change these. The fetching tests at the end
 * run app_page against a fake server and use its request log to see what was sent.
 */
#include "stores/app_store_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using core::AppInfo;
using core::AppPage;
using nlohmann::json;

std::string fixture(std::string_view name) {
  return read_fixture("app_store/" + std::string(name));
}

// Swaps the first match only. If the text does not hold the wanted part, the test is marked failed
// and the text comes back unchanged, so a changed page fixture shows up here first.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  size_t pos = text.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) text.replace(pos, from.size(), to);
  return text;
}

// A page whose data block holds `root` at the default root pointer.
std::string page_with(const json& root) {
  // The inner braces build an array with one object, which gives {"data":[{"data":root}]}.
  json data = {{"data", json::array({{{"data", root}}})}};
  return "<html><script id=\"serialized-server-data\" type=\"application/json\">" + data.dump() +
         "</script></html>";
}

// A page that does not parse is reported without ending the test, and an empty record comes back,
// so the caller never dereferences an error. The message after << is evaluated on failure only,
// when there is an error to read.
AppPage read(const json& root) {
  auto page = parse_app_page(page_with(root), "1", default_rules());
  EXPECT_TRUE(page) << page.error().text;
  return page ? *page : AppPage{};
}

TEST(AppStorePage, ReadsTheAppFromTheDataBlock) {
  auto page = parse_app_page(fixture("page.html"), "1600000001", default_rules());
  ASSERT_TRUE(page) << page.error().text;
  const AppInfo& app = page->info;
  EXPECT_EQ(app.store, core::StoreKind::Ios);
  EXPECT_EQ(app.key, "1600000001");
  EXPECT_EQ(app.name, "Tidy Habits: Daily Tracker");  // trimmed
  EXPECT_EQ(app.subtitle, "Build routines that stick");
  EXPECT_EQ(app.developer, "");
  EXPECT_EQ(app.icon,
            "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/11/22/33/AppIcon.png/"
            "256x256bb.jpg");
  EXPECT_EQ(app.description, "Build habits that last.<br>Track them every day.");
  // (5*2500 + 4*400 + 3*100 + 2*50 + 70) / 3120 = 4.669871..., not the stated 4.7.
  EXPECT_EQ(app.rating, 4.66987);
  EXPECT_EQ(app.ratings, 3120u);
  EXPECT_EQ(app.stars, (std::array<uint64_t, 5>{2500, 400, 100, 50, 70}));
  EXPECT_EQ(app.whats_new, "Fixes & small polish.");
  EXPECT_EQ(app.version, "3.4.1");
  EXPECT_EQ(app.iap, true);
  EXPECT_EQ(app.screenshots,
            (std::vector<std::string>{
                "https://is1-ssl.mzstatic.com/image/thumb/Purple211/v4/aa/bb/cc/shot1.png/"
                "600x1300bb.jpg",
                "https://is1-ssl.mzstatic.com/image/thumb/Purple211/v4/aa/bb/cc/shot2.png/"
                "600x1300bb.jpg"}));
  EXPECT_EQ(app.ipad_screenshots.size(), 1u);
  // Presence is tested here, not content: an optional holding an empty value would fail the line
  // too.
  EXPECT_FALSE(app.price || app.url || app.developer_id || app.size_bytes || app.released);
  EXPECT_TRUE(app.categories.empty() && app.languages.empty());
}

TEST(AppStorePage, ReadsTheLockupShelves) {
  auto page = parse_app_page(fixture("page.html"), "1600000001", default_rules());
  ASSERT_TRUE(page);
  ASSERT_EQ(page->similar.size(), 2u);  // the numeric adamId is skipped
  const AppInfo& similar = page->similar[0];
  EXPECT_EQ(similar.key, "1600000003");
  EXPECT_EQ(similar.name, "Streak Keeper");
  EXPECT_EQ(similar.subtitle, "Keep your streaks");
  EXPECT_EQ(
      similar.icon,
      "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/aa/aa/aa/Icon.png/256x256bb.jpg");
  EXPECT_EQ(similar.rating, 4.2);
  EXPECT_EQ(similar.bundle_id, "com.example.streaks");
  const AppInfo& bare = page->similar[1];
  EXPECT_EQ(bare.subtitle, std::nullopt);
  EXPECT_EQ(bare.rating, 4.0);
  EXPECT_EQ(bare.bundle_id, "");
  EXPECT_EQ(bare.icon, std::nullopt);
  EXPECT_EQ(bare.iap, std::nullopt);
  ASSERT_EQ(page->by_developer.size(), 1u);
  EXPECT_EQ(
      page->by_developer[0].icon,
      "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/bb/bb/bb/Icon.png/256x256bb.jpg");
}

TEST(AppStorePage, SaysWhyAPageCannotBeRead) {
  std::string page = fixture("page.html");
  // Each text is the good page with one place changed. The second loses a closing script tag and
  // must then report no block. In the fourth the title is blank once decoded, as U+2003 is a space
  // character, and in the fifth it is a number; both count as having no name.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {replaced(page, "id=\"serialized-server-data\"", "id=\"server-data\""), "no data block"},
      {replaced(page, "</script>\n</body>", "</body>"), "no data block"},
      {replaced(page, "{\"data\":[{\"intent\"", "{\"payload\":[{\"intent\""), "data block moved"},
      {replaced(page, "\"title\":\"  Tidy Habits: Daily Tracker\\n\"", "\"title\":\" \\u2003\""),
       "no name"},
      {replaced(page, "\"title\":\"  Tidy Habits: Daily Tracker\\n\"", "\"title\":5"), "no name"},
  };
  for (const auto& c : cases) {
    auto failed = parse_app_page(c.text, "1", default_rules());
    ASSERT_FALSE(failed) << c.error;
    EXPECT_EQ(failed.error().kind, StoreErrorKind::Unreadable);
    EXPECT_EQ(failed.error().text, c.error);
  }
  auto broken = parse_app_page("<script id=\"serialized-server-data\">{\"data\": [</script>", "1",
                               default_rules());
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text.find("line 1"), std::string::npos) << broken.error().text;
  // Without the stray x this block has its title at the usual place, so the text after the
  // finished value is what must make the parse fail.
  auto trailing = parse_app_page(
      "<script id=\"serialized-server-data\">{\"data\":[{\"data\":{\"title\":\"A\"}}]} x</script>",
      "1", default_rules());
  EXPECT_FALSE(trailing);
}

TEST(AppStorePage, FollowsTheRulesInUse) {
  Rules rules = default_rules();
  rules.apple_script_id = "data.v2+(x)";  // meta characters are taken literally
  // In a JSON Pointer ~1 stands for a slash inside a key, so this leads through "payload" to the
  // key "/page". The title pointer then starts from there.
  rules.apple_root = "/payload/~1page";
  rules.apple.title = "/meta/name";
  std::string page =
      R"html(<script id="data.v2+(x)">{"payload":{"/page":{"meta":{"name":"Moved"}}}}</script>)html";
  auto moved = parse_app_page(page, "7", rules);
  ASSERT_TRUE(moved) << moved.error().text;
  EXPECT_EQ(moved->info.name, "Moved");
  // Were the dot a pattern sign, it would match the X and the block would still be found.
  EXPECT_FALSE(parse_app_page(replaced(page, "data.v2+(x)", "dataXv2+(x)"), "7", rules));
}

TEST(AppStorePage, WeighsTheStarCounts) {
  // Counts run from five stars down to one and outweigh the stated average: {10,0,0,0,10} gives
  // (50 + 10) / 20 = 3.0, not 4.9. Results are rounded to five decimals, as 8 / 3 = 2.66667. With
  // four counts, or with a total of 0, the stated average is used.
  struct Case {
    json ratings;
    std::optional<double> rating;
    // Within the five counts a bad value becomes 0 and keeps its place, and 2.5 rounds up to 3:
    // {"7",-2,2.5,null,1} is {0,0,3,0,1} and rates (9 + 1) / 4 = 2.5. The total rounds the same
    // way and is clamped to 64 bits, as -3 and 1e30 show, but a total given as a string is left
    // out.
    std::optional<uint64_t> count;
    std::optional<std::array<uint64_t, 5>> stars;
  } cases[] = {
      {{{"ratingAverage", 4.9}, {"ratingCounts", {10, 0, 0, 0, 10}}},
       3.0,
       std::nullopt,
       std::array<uint64_t, 5>{10, 0, 0, 0, 10}},
      {{{"ratingAverage", 4.9}, {"ratingCounts", {10, 0, 0, 0}}}, 4.9, std::nullopt, std::nullopt},
      {{{"ratingAverage", 4.9}, {"ratingCounts", {0, 0, 0, 0, 0}}},
       4.9,
       std::nullopt,
       std::array<uint64_t, 5>{0, 0, 0, 0, 0}},
      {{{"ratingCounts", {1, 1, 1, 0, 0}}},
       4.0,
       std::nullopt,
       std::array<uint64_t, 5>{1, 1, 1, 0, 0}},
      {{{"ratingCounts", {2, 0, 1, 0, 0}}},
       4.33333,
       std::nullopt,
       std::array<uint64_t, 5>{2, 0, 1, 0, 0}},
      {{{"ratingCounts", {1, 0, 0, 0, 2}}},
       2.33333,
       std::nullopt,
       std::array<uint64_t, 5>{1, 0, 0, 0, 2}},
      {{{"ratingCounts", {1, 0, 0, 1, 1}}},
       2.66667,
       std::nullopt,
       std::array<uint64_t, 5>{1, 0, 0, 1, 1}},
      {{{"ratingCounts", {"7", -2, 2.5, nullptr, 1}}},
       2.5,
       std::nullopt,
       std::array<uint64_t, 5>{0, 0, 3, 0, 1}},
      {{{"totalNumberOfRatings", -3}}, std::nullopt, 0, std::nullopt},
      {{{"totalNumberOfRatings", 12.5}}, std::nullopt, 13, std::nullopt},
      {{{"totalNumberOfRatings", 1e30}}, std::nullopt, UINT64_MAX, std::nullopt},
      {{{"totalNumberOfRatings", "12"}, {"ratingAverage", "4.5"}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // The title is needed because a page without a name is refused. The braces around c.ratings
    // make a list of one item.
    AppPage page =
        read({{"title", "A"}, {"shelfMapping", {{"productRatings", {{"items", {c.ratings}}}}}}});
    EXPECT_EQ(page.info.rating, c.rating) << c.ratings;
    EXPECT_EQ(page.info.ratings, c.count) << c.ratings;
    EXPECT_EQ(page.info.stars, c.stars) << c.ratings;
  }
}

TEST(AppStorePage, TakesTheVersionFromTheLastWordOfTheSubtitle) {
  // The last word decides: "Beta" gives no version even with 5.2.1 before it, while "v2" stays
  // whole. Letters outside ASCII glued to the number are cut away, and trailing spaces, U+2003
  // included, are skipped.
  struct Case {
    json latest;
    std::optional<std::string> version;
    // The text is taken as it stands, so "" is a present value and outer spaces survive; a number
    // in its place counts as absent.
    std::optional<std::string> whats_new;
  } cases[] = {
      {{{"primarySubtitle", "Version 5.2.1"}, {"text", ""}}, "5.2.1", ""},
      {{{"primarySubtitle", "Version 5.2.1 Beta"}, {"text", "  spaced  "}},
       std::nullopt,
       "  spaced  "},
      {{{"primarySubtitle", "Versión\u00a0\u0412\u0435\u0440\u0441\u0438\u044f3.1"}},
       "3.1",
       std::nullopt},
      {{{"primarySubtitle", "5.0 \u2003 "}}, "5.0", std::nullopt},
      {{{"primarySubtitle", "v2"}}, "v2", std::nullopt},
      {{{"primarySubtitle", ""}}, std::nullopt, std::nullopt},
      {{{"primarySubtitle", 5}, {"text", 5}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    AppPage page =
        read({{"title", "A"}, {"shelfMapping", {{"mostRecentVersion", {{"items", {c.latest}}}}}}});
    EXPECT_EQ(page.info.version, c.version) << c.latest;
    EXPECT_EQ(page.info.whats_new, c.whats_new) << c.latest;
  }
}

TEST(AppStorePage, TellsInAppPurchasesFromTheShelvesAndTheInformation) {
  // The two lists differ only in the letter case of one title, which shows that the title has to
  // match exactly.
  json info_with = {{"items", {{{"title", "Seller"}}, {{"title", "In-App Purchases"}}}}};
  json info_without = {{"items", {{{"title", "Seller"}}, {{"title", "in-app purchases"}}}}};
  struct Case {
    json shelves;
    // A purchase or subscription shelf means true by its key alone, even when its value is null.
    // An information shelf without the exact title means false, also when its items are no list.
    // With none of these shelves the answer stays unknown.
    std::optional<bool> iap;
  } cases[] = {
      {{{"information", info_with}}, true},
      {{{"information", info_without}}, false},
      {{{"information", {{"items", json::array()}}}}, false},
      {{{"information", {{"items", "In-App"}}}}, false},
      {{{"inAppPurchases", nullptr}, {"information", info_without}}, true},
      {{{"subscriptions", json::object()}}, true},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read({{"title", "A"}, {"shelfMapping", c.shelves}}).info.iap, c.iap) << c.shelves;
  }
}

}  // namespace
}  // namespace quorvix::stores

namespace quorvix::stores {
namespace {

// gtest builds a new object for each test, so the request log starts empty. The order of the
// members matters: the initialiser of fetcher uses server and time, and members are built in the
// order they are declared.
class AppStorePageFetch : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
};

TEST_F(AppStorePageFetch, FetchesThePageOfAKnownCountry) {
  server.on("GET", "/gb/app/id1600000001", testing::Response::text(fixture("page.html")));
  auto page = app_page(fetcher, "1600000001", "GB");
  ASSERT_TRUE(page) << store_error_technical(page.error());
  EXPECT_EQ(page->info.key, "1600000001");
  EXPECT_EQ(page->info.name, "Tidy Habits: Daily Tracker");
  EXPECT_EQ(page->similar.size(), 2u);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, kAppleWebHost);
  EXPECT_EQ(seen[0].target, "/gb/app/id1600000001");
}

TEST_F(AppStorePageFetch, ReadsWithTheRulesInUse) {
  std::string page = fixture("page.html");
  server.on("GET", "/us/app/id1", testing::Response::text(page));
  Rules rules = default_rules();
  rules.apple_script_id = "other-data";  // a block without the root
  fetcher.set_rules(rules);
  EXPECT_EQ(app_page(fetcher, "1", "us"),
            std::unexpected(StoreError::unreadable("data block moved")));
  rules = default_rules();
  // Pointing the title at the app's id gives a name the default rules would not, so the second set
  // of rules must have reached the call.
  rules.apple.title = "/lockup/adamId";
  fetcher.set_rules(rules);
  auto moved = app_page(fetcher, "1", "us");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->info.name, "1600000001");
}

TEST_F(AppStorePageFetch, RefusesBadIdsAndCountriesWithoutARequest) {
  // An id has to be ASCII digits: U+FF11 is a digit in Unicode but not here, and "123/../456"
  // would lead to another path.
  for (std::string_view id : {"", "id123", "12a3", "123/../456", " 1", "\uFF11"}) {
    EXPECT_EQ(app_page(fetcher, id, "us"), std::unexpected(StoreError::not_found())) << id;
  }
  for (std::string_view country : {"", "xx", "us/app"}) {
    EXPECT_EQ(app_page(fetcher, "1", country), std::unexpected(StoreError::not_found()));
  }
  // This has to stand before the next call. A refused id and a page the server does not have give
  // the same error, so the log is what tells them apart.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(app_page(fetcher, "2", "us"), std::unexpected(StoreError::not_found()));  // a 404
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quorvix::stores
