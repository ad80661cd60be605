#include "stores/play_details.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

std::string fixture(std::string_view name) { return read_fixture("play/" + std::string(name)); }

// A page holding the given blocks, each as the store writes its data callbacks.
std::string page_of(const std::vector<json>& blocks) {
  std::string page = "<html><head>";
  int key = 0;
  for (const json& block : blocks) {
    page += "<script nonce=\"n\">AF_initDataCallback({key: 'ds:" + std::to_string(key++) +
            "', hash: '1', data:" + block.dump() + ", sideChannel: {}});</script>";
  }
  return page + "</head></html>";
}

// A details block whose root holds the given nodes (index, value) and the title "Tiny".
json details_block(std::vector<std::pair<size_t, json>> nodes, std::string title = "Tiny") {
  json root = json::array();
  for (size_t i = 0; i < 146; ++i) root.push_back(nullptr);
  root[0] = json::array({title});
  for (auto& [index, value] : nodes) root[index] = value;
  return json::array({nullptr, json::array({nullptr, nullptr, root})});
}

core::AppInfo read_info(const json& block) {
  auto page = read_play_page(page_of({block}), "com.tiny.app", default_rules());
  EXPECT_TRUE(page.has_value());
  return page ? page->info : core::AppInfo{};
}

TEST(PlayPackage, FollowsTheNameRule) {
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {"com.example.app", true},
      {"com.Example_2.App9", true},
      {"a.b", true},
      {"com..app", false},
      {".com.app", false},
      {"com.app.", false},
      {"comexampleapp", false},
      {"com.my-app.x", false},
      {"com.my app.x", false},
      {"", false},
      {std::string(197, 'a') + ".b", true},   // 199 bytes
      {std::string(198, 'a') + ".b", false},  // 200 bytes
  };
  for (const auto& [in, ok] : cases) EXPECT_EQ(play_package_ok(in), ok) << in;
}

TEST(PlayHtml, ReducesStoreHtmlToText) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"<b>Plan</b> your day &amp; night<br>calmly", "Plan your day & night\ncalmly"},
      {"<br/>", ""},
      {"<p>One</p><p>Two</p>", "One\nTwo"},
      {"line<br />break", "linebreak"},  // only the exact forms become line feeds
      {"a <> b &amp;lt; c", "a <> b &lt; c"},
      {"\u00a0 spaced \n", "spaced"},
      {"open < tag", "open < tag"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(html_to_text(in), out) << in;
}

TEST(PlayBlocks, FindsBlocksInPageOrderAndSkipsBrokenOnes) {
  auto blocks = data_blocks(fixture("details.html"));
  ASSERT_EQ(blocks.size(), 6u);  // seven callbacks, one of them not JSON
  EXPECT_EQ(blocks.front(), json::parse(R"([[null,"config"]])"));
  EXPECT_EQ(blocks.back(), json::parse(R"([["en","GB"]])"));
  EXPECT_TRUE(data_blocks("<html>no data here</html>").empty());

  // A number beyond a double reads as null; a NUL byte ends no block early.
  auto callback = [](std::string_view data) {
    return "AF_initDataCallback({key: 'ds:1', hash: '1', data:" + std::string(data) +
           ", sideChannel: {}});";
  };
  blocks =
      data_blocks(callback("[1e400,2]") + callback(std::string("[3]\0[4]", 7)) + callback("[5]"));
  EXPECT_EQ(blocks, (std::vector<json>{json::parse("[null,2]"), json::parse("[5]")}));
}

TEST(PlayBlocks, ReadsBlocksAsLargeAsAnAnswerMayBe) {
  json big = json::array({std::string(11'000'000, 'x')});
  auto blocks = data_blocks(page_of({big, json::array({2})}));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1], json::array({2}));
}

TEST(PlayLocale, TakesLanguageAndCountryFromTheTable) {
  struct Case {
    std::string_view country;
    std::optional<std::pair<std::string, std::string>> locale;
  } cases[] = {
      {"gb", std::pair{"en", "GB"}},
      {"DE", std::pair{"de", "DE"}},
      {"tw", std::pair{"zh", "TW"}},  // zh-Hant
      {"zz", std::nullopt},
      {"g&b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [country, locale] : cases) {
    auto got = play_locale(country);
    ASSERT_EQ(got.has_value(), locale.has_value()) << country;
    if (got) {
      EXPECT_EQ(std::pair(got->hl, got->gl), *locale) << country;
    }
  }
}

TEST(PlayRfc3339, WritesUtcWithOffset) {
  EXPECT_EQ(rfc3339_utc(1700000000), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(rfc3339_utc(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_utc(-1), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339_utc(253402300799), "9999-12-31T23:59:59+00:00");
  EXPECT_EQ(rfc3339_utc(253402300800), std::nullopt);
  EXPECT_EQ(rfc3339_utc(std::numeric_limits<int64_t>::min()), std::nullopt);
}

TEST(PlayPage, ReadsTheDetailsPage) {
  auto page = read_play_page(fixture("details.html"), "com.greenleaf.habits", default_rules());
  ASSERT_TRUE(page.has_value()) << page.error().text;
  const core::AppInfo& info = page->info;
  EXPECT_EQ(info.store, core::StoreKind::Play);
  EXPECT_EQ(info.key, "com.greenleaf.habits");
  EXPECT_EQ(info.url, "https://play.google.com/store/apps/details?id=com.greenleaf.habits");
  EXPECT_EQ(info.name, "Habit Garden: Daily Planner");  // the decoy block is another app's
  EXPECT_EQ(info.installs, "100,000+");
  EXPECT_EQ(info.rating, 4.6123);
  EXPECT_EQ(info.ratings, 960u);
  EXPECT_EQ(info.stars, (std::array<uint64_t, 5>{900, 40, 5, 3, 12}));
  EXPECT_EQ(info.developer, "Green Leaf Apps");
  EXPECT_EQ(info.developer_id, "5700313618786177705");
  EXPECT_EQ(info.description, "Grow habits & keep them.\nEvery day, gently.");
  EXPECT_EQ(info.subtitle, "Plan your day & night\ncalmly");
  EXPECT_EQ(info.screenshots, (std::vector<std::string>{
                                  "https://play-lh.googleusercontent.com/shot-one=w600-h1300",
                                  "https://play-lh.googleusercontent.com/shot-two=w600-h1300"}));
  EXPECT_EQ(info.categories, (std::vector<core::Category>{{"PRODUCTIVITY", "Productivity"}}));
  EXPECT_EQ(info.icon, "https://play-lh.googleusercontent.com/icon-habits=w256");
  EXPECT_EQ(info.tags, (std::vector<std::string>{"Habit tracker", "Planner", "Focus"}));
  EXPECT_EQ(info.version, "2.4.1");
  EXPECT_EQ(info.whats_new, "Bug fixes\nFaster sync");
  EXPECT_EQ(info.updated, "2023-11-14T22:13:20+00:00");
  EXPECT_FALSE(info.price || info.released || info.size_bytes || info.bundle_id || info.min_os ||
               info.age || info.iap);
  EXPECT_TRUE(page->similar.empty() && page->by_developer.empty());

  // The block with six entries wins over the one with two; unreadable reviews are skipped.
  ASSERT_EQ(page->reviews.size(), 3u);
  const auto& first = page->reviews[0];
  EXPECT_EQ(first.key, "gp:BBB1");
  EXPECT_EQ(first.stars, 5);
  EXPECT_EQ(first.body, "Love it");
  EXPECT_EQ(first.title, "");
  EXPECT_EQ(first.at, "2023-11-09T03:20:00+00:00");
  EXPECT_EQ(first.version, "2.4.1");
  EXPECT_EQ(first.votes, 7u);
  const auto& second = page->reviews[1];
  EXPECT_EQ(second.key, "gp:BBB4");
  EXPECT_EQ(second.stars, 1);
  EXPECT_EQ(second.version, "");  // an empty version stays, empty
  EXPECT_EQ(second.votes, 0u);    // a negative count is no count
  const auto& third = page->reviews[2];
  EXPECT_EQ(third.key, "gp:BBB6");
  EXPECT_EQ(third.body, "Good &amp; calm");
  EXPECT_EQ(third.at, "");  // a float time is no time
  EXPECT_EQ(third.version, std::nullopt);
  EXPECT_EQ(third.votes, 0u);
}

TEST(PlayPage, ChoosesTheDetailsBlockByTheRules) {
  json other = details_block({{77, json::array({"com.other.app"})}}, "Other");
  json unchecked = details_block({}, "Unchecked");
  json named =
      details_block({{77, json::array({"com.tiny.app"})}, {5, json::array({"Moved"})}}, "Named");

  // The first block that passes the root test and names no other package.
  auto page = read_play_page(page_of({other, unchecked, named}), "com.tiny.app", default_rules());
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->info.name, "Unchecked");

  // New rules: the root test looks where only the last block has a string, and the title moved.
  Rules rules = default_rules();
  rules.play_root_key_test = "/1/2/5/0";
  rules.play.title = "/5/0";
  page = read_play_page(page_of({other, unchecked, named}), "com.tiny.app", rules);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->info.name, "Moved");

  rules.play_root_key_test = "/1/2/6/0";
  page = read_play_page(page_of({other, unchecked, named}), "com.tiny.app", rules);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().kind, StoreErrorKind::Unreadable);
  EXPECT_EQ(page.error().text, "no details block");

  page = read_play_page(page_of({other}), "com.tiny.app", default_rules());
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text, "no details block");

  // A root test that does not reach into "/1/2" still needs the root there.
  rules = default_rules();
  rules.play_root_key_test = "/0";
  page = read_play_page(page_of({json::array({"only a key"})}), "com.tiny.app", rules);
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text, "no details block");

  page = read_play_page(page_of({details_block({}, " \t ")}), "com.tiny.app", default_rules());
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().text, "no name");
}

TEST(PlayPage, ReadsNumbersOnlyOfTheirKind) {
  const json five_stars = json::parse(R"([null, [0, 3], [0, 0], [0, 0], [0, 0], [0, 90]])");
  auto info = read_info(details_block(
      {{51, json::array({json::array({nullptr, 4}), five_stars, json::array({nullptr, 1234.0})})},
       {145, json::parse("[[null, [1700000000.5]]]")}}));
  EXPECT_EQ(info.rating, 4.0);
  EXPECT_EQ(info.stars, (std::array<uint64_t, 5>{90, 0, 0, 0, 3}));
  EXPECT_EQ(info.ratings, std::nullopt);
  EXPECT_EQ(info.updated, std::nullopt);

  info = read_info(details_block(
      {{51, json::parse(R"([["4.1"], [null, [0, 1], [0, 2], [0, 3], [0, 4]], [0, -5]])")},
       {145, json::parse("[[null, [18446744073709551615]]]")}}));
  EXPECT_EQ(info.rating, std::nullopt);
  EXPECT_EQ(info.stars, std::nullopt);  // five elements: not the store's star list
  EXPECT_EQ(info.ratings, std::nullopt);
  EXPECT_EQ(info.updated, std::nullopt);

  info = read_info(details_block(
      {{51, json::parse(R"([null, [null, [0, -1], [0], "x", [0, 2.5], [0, 7]], [0, 0]])")},
       {145, json::parse("[[null, [-86400]]]")}}));
  EXPECT_EQ(info.stars, (std::array<uint64_t, 5>{7, 0, 0, 0, 0}));
  EXPECT_EQ(info.ratings, 0u);
  EXPECT_EQ(info.updated, "1969-12-31T00:00:00+00:00");
}

TEST(PlayPage, ReadsListsAndTexts) {
  auto info = read_info(details_block({
      {68, json::array({42, nullptr, "  "})},
      {73, json::array({json::array({nullptr, "<br/>"})})},
      {79, json::array({json::array({"Puzzle"})})},
      {118, json::parse(R"([[["Puzzle", [1]], ["Puzzle", [2]], ["Casual", [3]]]])")},
      {140, json::parse(R"([[["   "]]])")},
  }));
  EXPECT_EQ(info.developer, "");
  EXPECT_EQ(info.developer_id, std::nullopt);
  EXPECT_EQ(info.subtitle, "");  // present, though empty once the tags are gone
  EXPECT_EQ(info.description, std::nullopt);
  EXPECT_TRUE(info.categories.empty());
  EXPECT_EQ(info.tags, (std::vector<std::string>{"Puzzle", "Casual"}));
  EXPECT_EQ(info.version, std::nullopt);

  info = read_info(details_block({{79, json::parse(R"([[["Word", null, "GAME_WORD"]]])")},
                                  {118, json::parse(R"(["Loose", [["Nested", ["x"]]]])")}}));
  EXPECT_EQ(info.categories, (std::vector<core::Category>{{"GAME_WORD", "Word"}}));
  EXPECT_EQ(info.tags, (std::vector<std::string>{"Loose"}));  // a pair at the top ends the walk
}

TEST(PlayPage, SurvivesDeeplyNestedTags) {
  std::string deep(100000, '[');
  deep += "\"x\"" + std::string(100000, ']');
  json root_block = details_block({});
  std::string page = page_of({root_block});
  // Put the nesting where the tags are read.
  std::string tags = root_block[1][2][118].dump();
  page.replace(page.find(tags, page.find("\"Tiny\"")), tags.size(), deep);
  auto read = read_play_page(page, "com.tiny.app", default_rules());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->info.tags.empty());
}

TEST(PlayPage, TakesTheLaterReviewBlockOnATie) {
  auto review = [](std::string key) {
    return json::array({key, json::array({"Name"}), 4, nullptr, "text", json::array({0})});
  };
  json first = json::array({json::array({review("a1"), review("a2")})});
  json second = json::array({json::array({review("b1"), "not a review"})});
  auto page =
      read_play_page(page_of({details_block({}), first, second}), "com.tiny.app", default_rules());
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->reviews.size(), 1u);
  EXPECT_EQ(page->reviews[0].key, "b1");
  EXPECT_EQ(page->reviews[0].at, "1970-01-01T00:00:00+00:00");

  page = read_play_page(page_of({details_block({})}), "com.tiny.app", default_rules());
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->reviews.empty());
}

class PlayFetchTest : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
};

TEST_F(PlayFetchTest, AsksForTheCountrysLanguageAndReadsThePage) {
  const MonoTime start = time.now;
  server.on("GET", "/store/apps/details", testing::Response::text(fixture("details.html")));
  auto page = play_page(fetcher, "com.greenleaf.habits", "gb");
  ASSERT_TRUE(page.has_value()) << store_error_technical(page.error());
  EXPECT_EQ(page->info.name, "Habit Garden: Daily Planner");
  EXPECT_EQ(page->reviews.size(), 3u);

  ASSERT_TRUE(play_page(fetcher, "com.greenleaf.habits", "TW").has_value());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].host, kPlayHost);
  EXPECT_EQ(seen[0].target, "/store/apps/details?id=com.greenleaf.habits&hl=en&gl=GB");
  EXPECT_EQ(seen[1].target, "/store/apps/details?id=com.greenleaf.habits&hl=zh&gl=TW");
  // Both took a slot of the play limiter: 8 a minute.
  EXPECT_DOUBLE_EQ(seconds(fetcher.limiter(Source::Play).next() - start), 15.0);
}

TEST_F(PlayFetchTest, RefusesBadNamesAndCountriesBeforeAnyRequest) {
  MonoTime next = fetcher.limiter(Source::Play).next();
  struct Case {
    std::string_view package, country;
  } cases[] = {
      {"com.bad-name.app", "gb"},
      {"com.app&gl=US", "gb"},
      {"noDots", "gb"},
      {"com.greenleaf.habits", "zz"},
      {"com.greenleaf.habits", "gb&hl=de"},
      {"com.greenleaf.habits", ""},
  };
  for (auto [package, country] : cases) {
    EXPECT_EQ(play_page(fetcher, package, country), std::unexpected(StoreError::not_found()))
        << package << " " << country;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(fetcher.limiter(Source::Play).next(), next);  // no slot was taken
}

TEST_F(PlayFetchTest, HandsOnTheStoresAnswer) {
  server.on("GET", "/store/apps/details", testing::Response::text("gone", 404));
  EXPECT_EQ(play_page(fetcher, "com.gone.app", "us"), std::unexpected(StoreError::not_found()));
  server.on("GET", "/store/apps/details", testing::Response::text("<html>no data</html>"));
  EXPECT_EQ(play_page(fetcher, "com.gone.app", "us"),
            std::unexpected(StoreError::unreadable("no details block")));
}

}  // namespace
}  // namespace quorvix::stores
