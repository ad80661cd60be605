/*
 * Tests the top-chart reader in two layers. The first part feeds JSON to parse_chart, from
 * fixtures or built inline, and pins which entries are kept, how fields are filled and which
 * answers count as failures. The second part runs top_chart against a fake store server and checks
 * the request path, the host and the errors. Inline cases go through one_entry, which wraps one
 * entry in a feed.
 */
#include "stores/app_store_charts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using core::AppInfo;
using core::Category;

// The app of a feed holding only this entry, or none.
std::optional<AppInfo> one_entry(const std::string& entry) {
  // The entry is placed directly as an object, not in an array, so these cases also rely on the
  // single-entry form being read. None means either a skipped entry or a failed parse, and the
  // latter is also recorded as a test failure. ASSERT_TRUE cannot be used here, because it returns
  // without a value.
  auto apps = parse_chart(R"({"feed":{"entry":)" + entry + "}}");
  EXPECT_TRUE(apps) << entry;
  if (!apps || apps->empty()) return std::nullopt;
  return apps->front();
}

std::string fixture(std::string_view name) {
  return read_fixture("app_store/" + std::string(name));
}

TEST(AppStoreCharts, ReadsEntriesInChartOrder) {
  auto apps = parse_chart(fixture("chart.json"));
  ASSERT_TRUE(apps) << apps.error().text;
  // The entries without an id or without a name are skipped; the others keep their order.
  ASSERT_EQ(apps->size(), 3u);
  const AppInfo& first = (*apps)[0];
  EXPECT_EQ(first.key, "1600000001");
  EXPECT_EQ(first.name, "Tidy Habits: Daily Tracker");
  EXPECT_EQ(first.developer, "Lantern Works Ltd");
  // The last of the three images.
  EXPECT_EQ(first.icon,
            "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/11/22/33/AppIcon.png/"
            "256x256bb.jpg");
  EXPECT_EQ(first.price, "Free");
  EXPECT_EQ(first.bundle_id, "com.lanternworks.tidyhabits");
  EXPECT_EQ(first.released, "2021-03-04T00:00:00-07:00");
  EXPECT_EQ(first.categories, (std::vector<Category>{{"6007", "Productivity"}}));
  // One check covers four fields that the chart reader leaves unset; it fails if any of them gets
  // a value.
  EXPECT_FALSE(first.url || first.rating || first.version || first.developer_id);

  const AppInfo& paid = (*apps)[1];
  EXPECT_EQ(paid.key, "1600000004");
  EXPECT_EQ(paid.developer, "");
  EXPECT_EQ(paid.price, "$2.99");
  EXPECT_EQ(paid.categories, (std::vector<Category>{{"9999", "Something New"}}));

  const AppInfo& last = (*apps)[2];
  EXPECT_EQ(last.key, "1600000005");
  EXPECT_EQ(last.developer, "");  // an empty artist counts as none
  EXPECT_EQ(last.price, "Get");   // "free" is not a number
  EXPECT_EQ(last.icon, std::nullopt);
}

TEST(AppStoreCharts, ReadsASingleObjectEntryAndAFeedWithoutEntries) {
  auto single = parse_chart(fixture("chart_single.json"));
  ASSERT_TRUE(single);
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ((*single)[0].key, "1600000007");
  EXPECT_EQ((*single)[0].price, "Free");

  // A feed that is present but has nothing usable in it is an empty chart, not an error. That
  // holds for a null entry and even for a feed that is an array.
  for (std::string text :
       {fixture("chart_no_entry.json"), std::string(R"({"feed":{"entry":null}})"),
        std::string(R"({"feed":[]})")}) {
    auto none = parse_chart(text);
    ASSERT_TRUE(none) << text;
    EXPECT_TRUE(none->empty()) << text;
  }
}

TEST(AppStoreCharts, FailsWithoutAFeed) {
  // The feed has to be a key of a top-level object. An object without it, an array around it and a
  // bare string all fail with the same text.
  for (std::string text : {R"({"entry":[]})", R"([{"feed":{}}])", R"("feed")"}) {
    auto apps = parse_chart(text);
    ASSERT_FALSE(apps) << text;
    EXPECT_EQ(apps.error().kind, StoreErrorKind::Unreadable);
    EXPECT_EQ(apps.error().text, "no feed");
  }
  // Cut-off JSON is Unreadable too, but must carry another text, so that a broken answer can be
  // told from a well-formed one without a feed. The exact wording is left open.
  auto broken = parse_chart("{\"feed\":");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, StoreErrorKind::Unreadable);
  EXPECT_NE(broken.error().text, "no feed");
}

// "Free" needs an amount that is a JSON string and reads as zero in full. "0e3" passes, being 0
// times 1000, and so do signed zeros. "0,00", a leading space, "nan", an empty text and the bare
// number 0 do not, and the price falls back to the label "Get".
TEST(AppStoreCharts, TakesFreeOnlyFromAZeroAmount) {
  struct Case {
    std::string amount;
    std::optional<std::string> price;
  } cases[] = {
      {R"("amount":"0")", "Free"},    {R"("amount":"0.00000")", "Free"},
      {R"("amount":"+0.0")", "Free"}, {R"("amount":"-0")", "Free"},
      {R"("amount":"0e3")", "Free"},  {R"("amount":"0.99000")", "Get"},
      {R"("amount":"0,00")", "Get"},  {R"("amount":" 0")", "Get"},
      {R"("amount":0)", "Get"},       {R"("amount":"nan")", "Get"},
      {R"("amount":"")", "Get"},
  };
  for (const auto& c : cases) {
    // The case's text lands inside the price attributes, and the three closing braces end the
    // attributes, the price and the entry.
    auto app = one_entry(
        R"({"id":{"attributes":{"im:id":"1"}},"im:name":{"label":"A"},"im:price":{"label":"Get","attributes":{)" +
        c.amount + "}}}");
    ASSERT_TRUE(app) << c.amount;
    EXPECT_EQ(app->price, c.price) << c.amount;
  }
}

TEST(AppStoreCharts, KeepsEmptyStringsButNeedsIdAndName) {
  // An empty string counts as present, so this entry is kept with an empty id and name. The last
  // image alone decides the icon: the first one has a label, yet it is not used as a fallback.
  auto app = one_entry(R"({"id":{"attributes":{"im:id":""}},"im:name":{"label":""},
                           "im:image":[{"label":"a/53x53bb.png"},{"attributes":{}}]})");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->key, "");
  EXPECT_EQ(app->name, "");
  EXPECT_EQ(app->icon, std::nullopt);  // the last image has no label
  EXPECT_EQ(app->price, std::nullopt);
  // A value of the wrong type counts as missing. The numeric id, the name given as a plain string
  // and the entry that is no object are each skipped without failing the whole chart.
  EXPECT_FALSE(one_entry(R"({"id":{"attributes":{"im:id":5}},"im:name":{"label":"A"}})"));
  EXPECT_FALSE(one_entry(R"({"id":{"attributes":{"im:id":"5"}},"im:name":"A"})"));
  EXPECT_FALSE(one_entry(R"("entry")"));
}

TEST(AppStoreCharts, NamesItsFeeds) {
  EXPECT_EQ(chart_feed_name(Chart::Free), "topfreeapplications");
  EXPECT_EQ(chart_feed_name(Chart::Paid), "toppaidapplications");
  EXPECT_EQ(chart_feed_name(Chart::Grossing), "topgrossingapplications");
}

}  // namespace
}  // namespace quorvix::stores

namespace quorvix::stores {
namespace {

// The fetcher is built from the server and the clock, so it must stay declared after them: members
// are initialised in declaration order. GoogleTest makes a new fixture for each test, so the
// request log starts empty.
class AppStoreChartsFetch : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
};

// A genre that is not all digits is left out of the path rather than refused, so "60a4" and
// "6014/../x" both ask for the chart of all apps. The country is written in lower case: "GB"
// becomes "/gb/".
TEST_F(AppStoreChartsFetch, AddsTheGenreOnlyForDigitIds) {
  struct Case {
    Chart chart;
    std::optional<std::string_view> genre;
    std::string_view country;
    std::string path;
  } cases[] = {
      {Chart::Free, "6014", "us", "/us/rss/topfreeapplications/limit=100/genre=6014/json"},
      {Chart::Paid, std::nullopt, "GB", "/gb/rss/toppaidapplications/limit=100/json"},
      {Chart::Grossing, "", "de", "/de/rss/topgrossingapplications/limit=100/json"},
      {Chart::Free, "60a4", "us", "/us/rss/topfreeapplications/limit=100/json"},
      {Chart::Free, "6014/../x", "us", "/us/rss/topfreeapplications/limit=100/json"},
  };
  for (const auto& c : cases) {
    server.on("GET", c.path, testing::Response::text(fixture("chart.json")));
    auto apps = top_chart(fetcher, c.chart, c.genre, c.country);
    ASSERT_TRUE(apps) << c.path << " " << store_error_technical(apps.error());
    EXPECT_EQ(apps->size(), 3u);
    // The server is shared by the cases, so the newest request is the one that belongs to this
    // case.
    auto seen = server.requests().back();
    EXPECT_EQ(seen.target, c.path);
    EXPECT_EQ(seen.host, kAppleSearchHost);
  }
}

TEST_F(AppStoreChartsFetch, RefusesUnknownCountriesAndAnswersWithoutFeed) {
  // An unknown country is refused before anything is sent. The check for an empty request log must
  // therefore stay ahead of the "us" call below, which does reach the server.
  EXPECT_EQ(top_chart(fetcher, Chart::Free, std::nullopt, "zz"),
            std::unexpected(StoreError::not_found()));
  EXPECT_EQ(top_chart(fetcher, Chart::Free, std::nullopt, "../us"),
            std::unexpected(StoreError::not_found()));
  EXPECT_TRUE(server.requests().empty());
  server.on("GET", "/us/rss/topfreeapplications/limit=100/json",
            testing::Response::text(R"({"error":"gone"})"));
  EXPECT_EQ(top_chart(fetcher, Chart::Free, std::nullopt, "us"),
            std::unexpected(StoreError::unreadable("no feed")));
}

}  // namespace
}  // namespace quorvix::stores
