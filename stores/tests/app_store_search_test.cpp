/*
 * Checks how search answers become AppInfo records and how the requests for them are formed.
 * parse_search_answer is tested with stored answers and, through one_app, with single elements: a
 * mistyped field is left out, an element without a usable id or name is no app, and an answer
 * without a results list is an error. The fetching tests start from a server that gives the same
 * stored answer to searches and lookups, and compare the targets sent, the limiter used and the
 * errors handed on.
 */
#include "stores/app_store_search.h"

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
using nlohmann::json;

// The app of an answer holding only this element, or none.
std::optional<AppInfo> one_app(const std::string& element) {
  // The element is pasted in as raw JSON text, so a case sets the exact form of its numbers.
  // Nothing comes back both for an element that is no app and for a failed parse, but the second
  // also marks the test failed.
  auto apps = parse_search_answer(R"({"resultCount":1,"results":[)" + element + "]}");
  EXPECT_TRUE(apps) << element;
  if (!apps || apps->empty()) return std::nullopt;
  return apps->front();
}

std::string fixture(std::string_view name) {
  return read_fixture("app_store/" + std::string(name));
}

TEST(AppStoreSearch, ReadsEveryFieldOfAnApp) {
  auto apps = parse_search_answer(fixture("search.json"));
  ASSERT_TRUE(apps) << apps.error().text;
  ASSERT_EQ(apps->size(), 3u);  // the song is not an app
  const AppInfo& app = (*apps)[0];
  EXPECT_EQ(app.store, core::StoreKind::Ios);
  EXPECT_EQ(app.key, "1600000001");
  EXPECT_EQ(app.name, "Tidy Habits: Daily Tracker");
  EXPECT_EQ(app.developer, "Lantern Works Ltd");
  EXPECT_EQ(app.developer_id, "1500000001");
  EXPECT_EQ(app.icon,
            "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/11/22/33/AppIcon.png/"
            "256x256bb.jpg");
  EXPECT_EQ(app.url, "https://apps.apple.com/us/app/tidy-habits-daily-tracker/id1600000001");
  EXPECT_EQ(app.price, "Free");  // the price 0 wins over the store's own word
  EXPECT_EQ(app.rating, 4.71);
  EXPECT_EQ(app.ratings, 3120u);
  // The primary genre first, names from the genre table rather than the store's language.
  EXPECT_EQ(app.categories,
            (std::vector<Category>{{"6007", "Productivity"}, {"6013", "Health & Fitness"}}));
  EXPECT_EQ(app.version, "3.4.1");
  EXPECT_EQ(app.updated, "2024-11-02T17:30:12Z");
  EXPECT_EQ(app.released, "2021-03-04T08:00:00Z");
  EXPECT_EQ(app.description, "Build habits that last.\nTrack them every day.");
  EXPECT_EQ(app.whats_new, "Fixes & small polish.");
  EXPECT_EQ(app.screenshots,
            (std::vector<std::string>{
                "https://is1-ssl.mzstatic.com/image/thumb/Purple211/v4/aa/bb/cc/shot1.png/"
                "600x1300bb.jpg",
                "https://is1-ssl.mzstatic.com/image/thumb/Purple211/v4/aa/bb/cc/shot2.png/"
                "600x1300bb.jpg"}));
  EXPECT_EQ(app.ipad_screenshots.size(), 1u);
  EXPECT_EQ(app.languages, (std::vector<std::string>{"en", "de", "fr"}));
  EXPECT_EQ(app.size_bytes, 48211968u);
  EXPECT_EQ(app.bundle_id, "com.lanternworks.tidyhabits");
  EXPECT_EQ(app.min_os, "16.0");
  EXPECT_EQ(app.age, "4+");
  EXPECT_FALSE(app.subtitle || app.stars || app.installs || app.iap);
  EXPECT_TRUE(app.tags.empty());
}

TEST(AppStoreSearch, LeavesMistypedFieldsOut) {
  auto apps = parse_search_answer(fixture("search.json"));
  ASSERT_TRUE(apps);
  const AppInfo& mac = (*apps)[1];
  EXPECT_EQ(mac.key, "1600000002");  // "mac-software" is an app
  EXPECT_EQ(mac.price, "$4.99");
  EXPECT_EQ(mac.size_bytes, std::nullopt);  // a number, not a string
  EXPECT_EQ(mac.rating, 4.0);
  EXPECT_EQ(mac.url, "https://apps.apple.com/us/app/tidy-habits-for-mac/id1600000002");
  EXPECT_EQ(mac.icon,
            "https://is1-ssl.mzstatic.com/image/thumb/Purple221/v4/44/55/66/MacIcon.png/"
            "256x256bb.jpg");
  EXPECT_EQ(mac.age, "4+");  // from contentAdvisoryRating

  const AppInfo& bare = (*apps)[2];  // no "kind" at all
  EXPECT_EQ(bare.key, "1600000003");
  EXPECT_EQ(bare.developer, "");
  EXPECT_EQ(bare.developer_id, std::nullopt);
  EXPECT_EQ(bare.icon, std::nullopt);
  EXPECT_EQ(bare.url, "https://apps.apple.com/us/app/streak-keeper/id1600000003");
  EXPECT_EQ(bare.size_bytes, 2048u);
  // Non-string genre ids drop out before pairing, so the pairs are by position of strings.
  EXPECT_EQ(bare.categories,
            (std::vector<Category>{{"6013", "Health & Fitness"}, {"9999", "Productivity"}}));
}

TEST(AppStoreSearch, TellsAnEmptyAnswerFromAnUnreadableOne) {
  auto non_apps = [](int n) {
    // The explicit array is needed for n = 0: a default json is null and would be written as null
    // instead of [].
    json results = json::array();
    for (int i = 0; i < n; ++i) results.push_back({{"wrapperType", "artist"}, {"artistId", i}});
    return json{{"resultCount", n}, {"results", results}}.dump();
  };
  // Five records without an app still give an empty list while six give an error, so the limit
  // lies between them. A results value that is no list counts the same as having none, and so does
  // a list at the top level.
  struct Case {
    std::string text;
    std::string error;  // empty: an empty list
  } cases[] = {
      {non_apps(0), ""},
      {non_apps(5), ""},
      {non_apps(6), "no app in the results"},
      {non_apps(10), "no app in the results"},
      {R"({"resultCount":0})", "no results field"},
      {R"({"results":{}})", "no results field"},
      {R"([{"trackId":1,"trackName":"x"}])", "no results field"},
  };
  for (const auto& c : cases) {
    auto apps = parse_search_answer(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(apps) << c.text;
      EXPECT_TRUE(apps->empty()) << c.text;
    } else {
      ASSERT_FALSE(apps) << c.text;
      EXPECT_EQ(apps.error().kind, StoreErrorKind::Unreadable);
      EXPECT_EQ(apps.error().text, c.error) << c.text;
    }
  }
}

TEST(AppStoreSearch, NamesTheJsonFaultWithItsPosition) {
  auto apps = parse_search_answer("{\n  \"results\": [nope]\n}");
  ASSERT_FALSE(apps);
  EXPECT_EQ(apps.error().kind, StoreErrorKind::Unreadable);
  // The bad word stands on the second line of the text. That position has to be kept, while the
  // library's own prefix, tested next, must not show.
  EXPECT_NE(apps.error().text.find("line 2"), std::string::npos) << apps.error().text;
  EXPECT_EQ(apps.error().text.find("[json.exception"), std::string::npos) << apps.error().text;
}

TEST(AppStoreSearch, KnowsAnAppByItsKindIdAndName) {
  // A kind that is a string has to name software; one that is no string is ignored as if absent,
  // so 7 passes. The id has to be written as a plain integer: 1.0, -1 and "1" fail. An empty name
  // fails like no name.
  struct Case {
    std::string element;
    bool app;
  } cases[] = {
      {R"({"kind":"software","trackId":1,"trackName":"A"})", true},
      {R"({"kind":"mac-software","trackId":1,"trackName":"A"})", true},
      {R"({"trackId":1,"trackName":"A"})", true},
      {R"({"kind":7,"trackId":1,"trackName":"A"})", true},
      {R"({"kind":"song","trackId":1,"trackName":"A"})", false},
      {R"({"kind":"ebook","trackId":1,"trackName":"A"})", false},
      {R"({"trackId":1.0,"trackName":"A"})", false},
      {R"({"trackId":-1,"trackName":"A"})", false},
      {R"({"trackId":"1","trackName":"A"})", false},
      {R"({"trackId":1,"trackName":""})", false},
      {R"({"trackId":1})", false},
      {R"([1,2])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_app(c.element).has_value(), c.app) << c.element;
  }
  // This is the largest unsigned 64-bit value. A double would lose its last digits, and a signed
  // number could not hold it.
  auto big = one_app(R"({"trackId":18446744073709551615,"trackName":"A"})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->key, "18446744073709551615");
}

TEST(AppStoreSearch, ReadsAnswersWithIntegersBeyond64Bits) {
  // Such a number only leaves its own field out, as any mistyped field does.
  auto apps = parse_search_answer(R"({"results":[
      {"trackId":99999999999999999999,"trackName":"Too big"},
      {"trackId":5,"trackName":"A","userRatingCount":-99999999999999999999,"price":0}]})");
  // The first element loses its id and so is no app, which leaves one. The second loses just its
  // rating count, and its price is still read.
  ASSERT_TRUE(apps) << apps.error().text;
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ((*apps)[0].key, "5");
  EXPECT_EQ((*apps)[0].ratings, std::nullopt);
  EXPECT_EQ((*apps)[0].price, "Free");
}

TEST(AppStoreSearch, ReadsPriceAndSizeOnlyInTheirOwnForms) {
  // A price equal to the number 0 gives "Free" over the store's wording; the string "0" is no
  // number, so "$0" is used. Sizes are the other way round: they have to be strings of digits,
  // with a leading plus allowed. 18446744073709551616, one above the largest 64-bit value, is left
  // out, not wrapped.
  struct Case {
    std::string fields;
    std::optional<std::string> price;
    std::optional<uint64_t> size;
  } cases[] = {
      {R"("price":0,"formattedPrice":"Gratis")", "Free", std::nullopt},
      {R"("price":0.0)", "Free", std::nullopt},
      {R"("price":1.99,"formattedPrice":"1,99 €")", "1,99 €", std::nullopt},
      {R"("price":"0","formattedPrice":"$0")", "$0", std::nullopt},
      {R"("formattedPrice":"")", std::nullopt, std::nullopt},
      {R"("fileSizeBytes":"123")", std::nullopt, 123},
      {R"("fileSizeBytes":"+123")", std::nullopt, 123},
      {R"("fileSizeBytes":123)", std::nullopt, std::nullopt},
      {R"("fileSizeBytes":"-123")", std::nullopt, std::nullopt},
      {R"("fileSizeBytes":" 123")", std::nullopt, std::nullopt},
      {R"("fileSizeBytes":"12.5")", std::nullopt, std::nullopt},
      {R"("fileSizeBytes":"18446744073709551616")", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto app = one_app(R"({"trackId":1,"trackName":"A",)" + c.fields + "}");
    ASSERT_TRUE(app) << c.fields;
    EXPECT_EQ(app->price, c.price) << c.fields;
    EXPECT_EQ(app->size_bytes, c.size) << c.fields;
  }
}

TEST(AppStoreSearch, PutsThePrimaryGenreFirstKeepingTheRestInOrder) {
  // Both entries with the primary id move to the front and the others keep their order: 6014,
  // 7003, 7012, 7012 becomes 7012, 7012, 6014, 7003. The primary id is a number while the list
  // holds strings, so the match has to work across the two types. Language codes are lowered, and
  // the 5 among them drops out.
  auto app = one_app(R"({"trackId":1,"trackName":"A",
      "genreIds":["6014","7003","7012","7012"], "genres":["Spiele","Gelegenheit","Rätsel","Rätsel"],
      "primaryGenreId":7012, "languageCodesISO2A":["EN","ZH", 5, "pt-BR"]})");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->categories,
            (std::vector<Category>{
                {"7012", "Puzzle"}, {"7012", "Puzzle"}, {"6014", "Games"}, {"7003", "Casual"}}));
  EXPECT_EQ(app->languages, (std::vector<std::string>{"en", "zh", "pt-br"}));
}

TEST(AppStoreSearch, NamesGenresFromItsTableOnlyForExactIds) {
  // Ids are matched as exact text: "06014" and "6014 " would equal 6014 as numbers, yet they keep
  // the store's name, as does 6019. The id itself is returned unchanged.
  struct Case {
    std::string_view id, store_name, name;
  } cases[] = {
      {"6014", "Spiele", "Games"}, {"7019", "Wort", "Word"},      {"6019", "Spiele", "Spiele"},
      {"7010", "Other", "Other"},  {"06014", "Spiele", "Spiele"}, {"6014 ", "Spiele", "Spiele"},
      {"", "Nothing", "Nothing"},
  };
  for (auto [id, store_name, name] : cases) {
    EXPECT_EQ(category_of_genre(id, store_name), (Category{std::string(id), std::string(name)}))
        << id;
  }
}

TEST(AppStoreSearch, ReadsDeveloperAnswersWithTheirArtistRecord) {
  auto apps = parse_search_answer(fixture("developer.json"));
  ASSERT_TRUE(apps);
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[1].name, "Lantern Notes");
  // An answer for a developer with no apps is a valid empty list, not an error.
  auto none = parse_search_answer(fixture("developer_no_apps.json"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quorvix::stores

namespace quorvix::stores {
namespace {

class AppStoreSearchFetch : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);

  // Runs before each test, so both paths answer with the same stored apps. A test that needs
  // something else sets the route again and relies on the later answer taking over.
  void SetUp() override {
    for (std::string path : {"/search", "/lookup"}) {
      server.on("GET", path, testing::Response::text(fixture("search.json")));
    }
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }
};

TEST_F(AppStoreSearchFetch, SearchesWithTheDeviceEntity) {
  // The platform picks the entity and the country picks the lang parameter: de and at share de_de,
  // us has none. In the term the space becomes a plus and the ampersand %26; left as it is, it
  // would begin a new parameter.
  struct Case {
    core::Platform platform;
    std::string_view country;
    std::string target;
  } cases[] = {
      {core::Platform::Iphone, "us",
       "/search?term=habit+tracker%26more&entity=software&country=us&limit=200"},
      {core::Platform::Ipad, "DE",
       "/search?term=habit+tracker%26more&entity=iPadSoftware&country=de&limit=200&lang=de_de"},
      {core::Platform::Mac, "At",
       "/search?term=habit+tracker%26more&entity=macSoftware&country=at&limit=200&lang=de_de"},
  };
  for (const auto& c : cases) {
    auto apps = search(fetcher, "habit tracker&more", c.country, c.platform);
    ASSERT_TRUE(apps) << store_error_technical(apps.error());
    EXPECT_EQ(apps->size(), 3u);
    // The reference seen points into this copy, so the copy has to be a named variable that lives
    // as long. The log grows with each case, and its last entry belongs to the current one.
    auto seen_all = server.requests();
    ASSERT_FALSE(seen_all.empty());
    const auto& seen = seen_all.back();
    EXPECT_EQ(seen.target, c.target);
    EXPECT_EQ(seen.host, kAppleSearchHost);
  }
}

TEST_F(AppStoreSearchFetch, LooksUpOnlyDigitIdsThroughTheLookupLimiter) {
  // Both times are taken before the call to compare with next() afterwards: the search limiter
  // must not have moved, while the lookup one must have.
  MonoTime search_next = fetcher.limiter(Source::AppleSearch).next();
  MonoTime lookup_next = fetcher.lookup_limiter().next();
  std::vector<std::string> ids = {"123", "abc", "", "456", "7 8"};
  auto apps = lookup(fetcher, ids, "US");
  ASSERT_TRUE(apps) << store_error_technical(apps.error());
  // Ids that are not digits are dropped without an error; the rest keep their order and share one
  // request.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/lookup?id=123,456&country=us"}));
  EXPECT_EQ(fetcher.limiter(Source::AppleSearch).next(), search_next);
  EXPECT_NE(fetcher.lookup_limiter().next(), lookup_next);

  // With no usable id left the result is an empty list, not an error, and the log still holds just
  // the request from above.
  std::vector<std::string> none = {"abc", ""};
  auto empty = lookup(fetcher, none, "us");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AppStoreSearchFetch, AsksForADevelopersApps) {
  server.on("GET", "/lookup", testing::Response::text(fixture("developer.json")));
  // The country jp leads to the language ja, so lang cannot be made by doubling the country code,
  // as de_de might suggest.
  auto apps = developer_apps(fetcher, "1500000001", "jp");
  ASSERT_TRUE(apps) << store_error_technical(apps.error());
  EXPECT_EQ(apps->size(), 2u);
  EXPECT_EQ(targets(),
            (std::vector<std::string>{
                "/lookup?id=1500000001&entity=software&country=jp&limit=200&lang=ja_jp"}));
}

TEST_F(AppStoreSearchFetch, RefusesUnknownCountriesAndIdsWithoutARequest) {
  std::vector<std::string> ids = {"123"};
  // The routes from SetUp would answer with apps, so the check has to come before sending.
  // "us&x=1" would add a parameter to the query, and "usa" shows that a known start is not enough.
  for (std::string_view country : {"", "xx", "usa", "u", "us&x=1", "us/", "üs"}) {
    EXPECT_EQ(search(fetcher, "a", country, core::Platform::Iphone),
              std::unexpected(StoreError::not_found()))
        << country;
    EXPECT_EQ(lookup(fetcher, ids, country), std::unexpected(StoreError::not_found())) << country;
    EXPECT_EQ(developer_apps(fetcher, "1", country), std::unexpected(StoreError::not_found()))
        << country;
  }
  for (std::string_view id : {"", "12a", "1&entity=x", " 1", "-1"}) {
    EXPECT_EQ(developer_apps(fetcher, id, "us"), std::unexpected(StoreError::not_found())) << id;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppStoreSearchFetch, HandsOnFailedAndUnreadableAnswers) {
  server.on("GET", "/search", testing::Response::text("busy", 503));
  EXPECT_EQ(search(fetcher, "a", "us", core::Platform::Iphone),
            std::unexpected(StoreError::http(503)));
  // This answer arrives without an HTTP error, so the fault comes from the parser and has to pass
  // through search unchanged.
  server.on("GET", "/search", testing::Response::text(R"({"resultCount":0})"));
  EXPECT_EQ(search(fetcher, "a", "us", core::Platform::Iphone),
            std::unexpected(StoreError::unreadable("no results field")));
}

}  // namespace
}  // namespace quorvix::stores

namespace quorvix::stores {
namespace {

TEST(AppStoreSearch, RefusesDocumentsTooDeepToRead) {
  // A big number first sends the reader to its fallback, which must not recurse per level.
  std::string deep = R"({"n":99999999999999999999,"results":)" + std::string(200000, '[') +
                     std::string(200000, ']') + "}";
  // The number stands ahead of the brackets, so the fallback is in use before the depth is met.
  // The result has to be an ordinary error: one call per level for 200000 levels could use up the
  // stack.
  auto apps = parse_search_answer(deep);
  ASSERT_FALSE(apps);
  EXPECT_EQ(apps.error().kind, StoreErrorKind::Unreadable);
}

}  // namespace
}  // namespace quorvix::stores
