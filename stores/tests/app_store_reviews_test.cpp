/*
 * Checks the three sources of App Store reviews: the JSON feed, the XML feed and the JSON objects
 * embedded in an app's page. The parser tests compare StoreReview records, often through keys,
 * which reduces a list to its ids in order. The fetching tests then drive feed_reviews and
 * page_reviews against a fake server. Its request log shows that the XML feed is asked for after a
 * JSON feed that yields no review, and that refused input sends nothing.
 */
#include "stores/app_store_reviews.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "stores/hosts.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"

namespace quorvix::stores {
namespace {

using nlohmann::json;

std::string fixture(std::string_view name) {
  return read_fixture("app_store/" + std::string(name));
}

// The review of a feed holding only this entry, or none.
std::optional<StoreReview> one_entry(const json& entry) {
  // The entry goes in as a single object, not in a list. A feed that fails to parse marks the test
  // failed, while an entry the parser skips just gives nothing, which is what the callers look
  // for.
  auto reviews = parse_feed_reviews(json{{"feed", {{"entry", entry}}}}.dump());
  EXPECT_TRUE(reviews) << entry;
  if (!reviews || reviews->empty()) return std::nullopt;
  return reviews->front();
}

std::vector<std::string> keys(const std::vector<StoreReview>& reviews) {
  std::vector<std::string> out;
  for (const auto& review : reviews) out.push_back(review.key);
  return out;
}

TEST(AppStoreReviews, ReadsTheJsonFeed) {
  auto reviews = parse_feed_reviews(fixture("reviews.json"));
  ASSERT_TRUE(reviews) << reviews.error().text;
  // The app's own entry has no rating; 0, 7 and 4.0 stars do not read; an empty id is an id.
  EXPECT_EQ(keys(*reviews), (std::vector<std::string>{"11223344556", "11223344555", ""}));
  const StoreReview& first = (*reviews)[0];
  EXPECT_EQ(first, (StoreReview{.key = "11223344556",
                                .title = "Great & simple",
                                .body = "Keeps me on track.\nEvery day.",
                                .at = "2024-11-20T07:12:44-07:00",
                                .version = "3.4.1",
                                .votes = 12,
                                .stars = 5}));
  const StoreReview& second = (*reviews)[1];
  EXPECT_EQ(second.stars, 2);  // "+2"
  EXPECT_EQ(second.version, std::nullopt);
  EXPECT_EQ(second.votes, 0u);  // "many"
  EXPECT_EQ(second.body, "");
  EXPECT_EQ((*reviews)[2].title, "");
}

TEST(AppStoreReviews, ReadsOnlyRatingsFromOneToFive) {
  // A rating is a string with at most one plus sign. 255 fits in 8 bits and falls to the range
  // from 1 to 5; 256 does not fit and must not wrap around. The number 4 is refused for its type.
  struct Case {
    json rating;
    std::optional<uint8_t> stars;
  } cases[] = {
      {"1", 1},
      {"5", 5},
      {"+4", 4},
      {"0", std::nullopt},
      {"6", std::nullopt},
      {"255", std::nullopt},
      {"256", std::nullopt},
      {"4.0", std::nullopt},
      {"-4", std::nullopt},
      {"", std::nullopt},
      {" 4", std::nullopt},
      {"++4", std::nullopt},
      {4, std::nullopt},
  };
  for (const auto& c : cases) {
    json entry = {{"id", {{"label", "r"}}}, {"im:rating", {{"label", c.rating}}}};
    auto review = one_entry(entry);
    EXPECT_EQ(review ? std::optional<uint8_t>(review->stars) : std::nullopt, c.stars) << c.rating;
  }
  // An id has to be a string: a numeric one or none at all drops the review, although an empty one
  // is accepted in the stored feed above.
  EXPECT_FALSE(one_entry(json{{"id", {{"label", 5}}}, {"im:rating", {{"label", "5"}}}}));
  EXPECT_FALSE(one_entry(json{{"im:rating", {{"label", "5"}}}}));
}

TEST(AppStoreReviews, ReadsVotesAsA32BitNumber) {
  // Unlike a rating, votes that cannot be read do not cost the review; they count as 0. 4294967295
  // is the largest 32-bit value, and one more gives 0 instead of being capped.
  struct Case {
    json votes;
    uint32_t count;
  } cases[] = {
      {"12", 12}, {"+12", 12}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"twelve", 0},
      {"-1", 0},  {12, 0}};
  for (const auto& c : cases) {
    json entry = {{"id", {{"label", "r"}}},
                  {"im:rating", {{"label", "3"}}},
                  {"im:voteSum", {{"label", c.votes}}}};
    auto review = one_entry(entry);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->votes, c.count) << c.votes;
  }
}

TEST(AppStoreReviews, ReadsTheFeedShapes) {
  auto single =
      parse_feed_reviews(R"({"feed":{"entry":{"id":{"label":"1"},"im:rating":{"label":"3"}}}})");
  ASSERT_TRUE(single);
  EXPECT_EQ(keys(*single), (std::vector<std::string>{"1"}));
  // A feed without entries is a valid empty result, and so is a feed that is a list or an entry
  // that is null. Having no feed at all is an error.
  for (std::string text : {fixture("reviews_no_entry.json"), std::string(R"({"feed":[1]})"),
                           std::string(R"({"feed":{"entry":null}})")}) {
    auto none = parse_feed_reviews(text);
    ASSERT_TRUE(none) << text;
    EXPECT_TRUE(none->empty());
  }
  for (std::string text : {R"({"entry":[]})", R"([])"}) {
    auto failed = parse_feed_reviews(text);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "no feed");
  }
  auto broken = parse_feed_reviews("<?xml");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, StoreErrorKind::Unreadable);
}

TEST(AppStoreReviews, ReadsTheXmlFeedByText) {
  auto reviews = parse_feed_reviews_xml(fixture("reviews.xml"));
  // Rating 6 and the empty id are skipped; the unclosed last entry still reads.
  ASSERT_EQ(keys(reviews), (std::vector<std::string>{"11223344556", "11223344554", "11223344553"}));
  EXPECT_EQ(reviews[0], (StoreReview{.key = "11223344556",
                                     .title = "Great & simple",
                                     .body = "Keeps me on track.",  // the plain-text content
                                     .at = "2024-11-20T07:12:44-07:00",
                                     .version = "3.4.1",
                                     .votes = 3,
                                     .stars = 5}));
  EXPECT_EQ(reviews[1].version, std::nullopt);
  EXPECT_EQ(reviews[1].body, "");
  EXPECT_EQ(reviews[2].body, "");  // its content tag never closes
  EXPECT_EQ(reviews[2].at, "");
}

TEST(AppStoreReviews, ReadsXmlTagsByTheirNamePrefix) {
  // The feed's own <id> before the first entry does not count; "id" also opens at <idx>.
  auto reviews = parse_feed_reviews_xml(
      "<id>feed</id><entry><idx>x</idx><id>7</id><im:rating>4</im:rating></entry>"
      "<entry><id>8</id><im:rating>0</im:rating></entry>"
      "<entry><id>9</id><im:rating>5</im:rating><content "
      "type=\"html\">&lt;b&gt;</content></entry>");
  // The first id opens at the idx tag and runs to the first closing id tag, which is why stray
  // tags end up in the key. Entry 8 falls out by its rating of 0, and the HTML content of entry 9
  // is not used as a body.
  ASSERT_EQ(keys(reviews), (std::vector<std::string>{"x</idx><id>7", "9"}));
  EXPECT_EQ(reviews[1].body, "");
  EXPECT_TRUE(parse_feed_reviews_xml("no entries").empty());
}

TEST(AppStoreReviews, ReadsPageReviewsOncePerId) {
  auto reviews = parse_page_reviews(fixture("page.html"));
  // The comment is not JSON; ratings 0 and 4.5 and a numeric id are skipped; the second 9001
  // is a repeat.
  ASSERT_EQ(keys(reviews), (std::vector<std::string>{"9001", "9005", "9006"}));
  EXPECT_EQ(reviews[0], (StoreReview{.key = "9001",
                                     .title = "Great & simple",
                                     .body = "Keeps me on track.",
                                     .at = "2024-11-20T07:12:44Z",
                                     .version = std::nullopt,
                                     .votes = 0,
                                     .stars = 5}));
  EXPECT_EQ(reviews[1].title, "");
  EXPECT_EQ(reviews[1].at, "2024-11-18T10:00:00Z");
}

TEST(AppStoreReviews, ReadsPageReviewObjectsWhateverFollowsThem) {
  // The pieces join into one text. In the first two a brace stands inside a string, so counting
  // braces without reading strings would end the object at the wrong place. The third is never
  // closed and gives nothing.
  auto reviews = parse_page_reviews(
      R"(x{"$kind":"Review","id":"a","rating":3,"title":"b}\"{"}],)"
      R"({"$kind":"Review","id":"b","rating":2,"extra":{"nested":[1,{"x":"}"}]}})"
      R"({"$kind":"Review","id":"c","rating":1)");
  EXPECT_EQ(keys(reviews), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reviews[0].title, "b}\"{");
}

// Reviews nested in others, and openings that never close, read as each opening read alone
// would: the value from that opening, by the JSON grammar.
TEST(AppStoreReviews, ReadsEveryOpeningAsAValueOfItsOwn) {
  constexpr std::string_view kOpen = R"({"$kind":"Review",)";
  // Returns an object that is still open; the case adds the closing brace or leaves it out on
  // purpose. The rest follows the id and defaults to a rating of 2.
  auto review = [&](std::string_view id, std::string_view rest = R"("rating":2)") {
    return fmt::format(R"({}"id":"{}",{})", kOpen, id, rest);
  };
  // Depth counts from the opening being read. "keep" is 1 object plus 1023 arrays, 1024 levels,
  // and is read; "deep" has 1025 and is not. "scalar" also has 1024, but the 1 in its innermost
  // array counts as one more. The inner review "in" starts a count of its own and is read each
  // time.
  const std::string deep1023 = std::string(1023, '[') + std::string(1023, ']');
  const std::string deep1024 = std::string(1024, '[') + std::string(1024, ']');
  struct Case {
    std::string page;
    // Outer reviews come before inner ones, and a broken or unclosed outer one leaves the inner
    // one standing. In the fourth case the quote in the inner opening ends the title of "a", which
    // spoils "a" alone. Of a key given twice the first value holds: "r" has 3, then 0, and stays.
    // Two reviews with the id "d" give one.
    std::vector<std::string> keys;
  } cases[] = {
      {review("o", R"("rating":1,"more":[)") + review("i") + "}]}", {"o", "i"}},
      {review("o", R"("rating":1,"more":[)") + review("i") + "}", {"i"}},
      {std::string(kOpen) + std::string(kOpen) + review("z") + "}", {"z"}},
      {review("a", R"("rating":4,"title":"x)") + review("b") + "}", {"b"}},
      {review("d", R"("rating":1,"x":)") + review("d") + "}}", {"d"}},
      {review("o", R"("rating":1,"n":1e400,"more":[)") + review("i", R"("rating":1e400)") + "}]}",
       {"o"}},
      {review("q", R"("rating":2,"rating":9,"x":[)") + review("r", R"("rating":3,"rating":0)") +
           "}]}",
       {"q", "r"}},
      {review("keep", R"("rating":1,"x":[)") + review("in") + R"(}],"y":)" + deep1023 + "}",
       {"keep", "in"}},
      {review("deep", R"("rating":1,"x":[)") + review("in") + R"(}],"y":)" + deep1024 + "}",
       {"in"}},
      {review("scalar", R"("rating":1,"x":[)") + review("in") + R"(}],"y":)" +
           std::string(1023, '[') + "1" + std::string(1023, ']') + "}",
       {"in"}},
      {review("alone", R"("rating":1,"y":)") + deep1023 + "}" +
           review("gone", R"("rating":1,"y":)") + deep1024 + "}",
       {"alone"}},
      {review("cut", R"("rating":1,"x":[)") + std::string(1, '\0') + review("after") + "}]}",
       {"after"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys(parse_page_reviews(c.page)), c.keys) << c.page.substr(0, 200);
  }

  // A review read inside another gives the same record as one read alone.
  const std::string fields =
      R"("rating":4,"title":"T \u00e9","contents":"C","date":"D","x":{"id":"no"})";
  auto alone = parse_page_reviews(review("f", fields) + "}");
  auto inside =
      parse_page_reviews(review("o", R"("rating":1,"more":[)") + review("f", fields) + "}");
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0], alone[0]);
  // The raw string above holds the JSON escape as six characters, while this literal holds the
  // letter itself, so the line shows that the escape was decoded.
  EXPECT_EQ(alone[0].title, "T \u00e9");
  // The outer "d" has the rating 1 and the inner one 2, so 1 shows that the first of two equal ids
  // is kept.
  EXPECT_EQ(parse_page_reviews(review("d", R"("rating":1,"x":)") + review("d") + "}}")[0].stars, 1);
  EXPECT_EQ(
      parse_page_reviews(review("q", R"("rating":2,"rating":9,"x":[)") + review("r") + "}]}")[0]
          .stars,
      2);
}

}  // namespace
}  // namespace quorvix::stores

namespace quorvix::stores {
namespace {

class AppStoreReviewsFetch : public ::testing::Test {
 protected:
  testing::FakeStoreServer server{store_test_hosts()};
  FakeTime time;
  Fetcher fetcher = fetcher_for(server, time);
  // Ends just before the format name, so a test adds "json" or "xml". Page 2 and the id are part
  // of the text, and a call has to ask for the same ones to meet the route.
  static constexpr std::string_view kFeed =
      "/us/rss/customerreviews/page=2/id=1600000001/sortby=mostrecent/";

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }
};

TEST_F(AppStoreReviewsFetch, ReadsTheJsonFeedAlone) {
  server.on("GET", std::string(kFeed) + "json", testing::Response::text(fixture("reviews.json")));
  auto reviews = feed_reviews(fetcher, "1600000001", "US", 2);
  ASSERT_TRUE(reviews) << store_error_technical(reviews.error());
  EXPECT_EQ(reviews->size(), 3u);
  // No XML route is set up, and the single request shows that a JSON feed with reviews is enough.
  EXPECT_EQ(targets(), (std::vector<std::string>{std::string(kFeed) + "json"}));
  EXPECT_EQ(server.requests()[0].host, kAppleSearchHost);
}

TEST_F(AppStoreReviewsFetch, FallsBackToTheXmlFeed) {
  server.on("GET", std::string(kFeed) + "xml", testing::Response::text(fixture("reviews.xml")));
  // A feed without entries, and one whose only entries have ratings out of range.
  for (std::string json :
       {fixture("reviews_no_entry.json"),
        std::string(R"({"feed":{"entry":{"id":{"label":"1"},"im:rating":{"label":"0"}}}})")}) {
    server.on("GET", std::string(kFeed) + "json", testing::Response::text(json));
    auto reviews = feed_reviews(fetcher, "1600000001", "us", 2);
    ASSERT_TRUE(reviews) << store_error_technical(reviews.error());
    ASSERT_EQ(reviews->size(), 3u);
    EXPECT_EQ((*reviews)[0].title, "Great & simple");
  }
  EXPECT_EQ(targets(),
            (std::vector<std::string>{std::string(kFeed) + "json", std::string(kFeed) + "xml",
                                      std::string(kFeed) + "json", std::string(kFeed) + "xml"}));
}

TEST_F(AppStoreReviewsFetch, HandsOnFailuresOfEitherForm) {
  server.on("GET", std::string(kFeed) + "json", testing::Response::text("{\"feed\":{}}"));
  server.on("GET", std::string(kFeed) + "xml", testing::Response::text("", 500));
  // The JSON feed is empty but readable, so the XML feed is asked and its 500 comes back.
  EXPECT_EQ(feed_reviews(fetcher, "1600000001", "us", 2), std::unexpected(StoreError::http(500)));
  // Setting the route again has to replace the earlier answer. The XML route still gives 500, so
  // "no feed" shows that the error of an unreadable JSON feed is handed on, not covered by the
  // other form.
  server.on("GET", std::string(kFeed) + "json", testing::Response::text("{}"));
  EXPECT_EQ(feed_reviews(fetcher, "1600000001", "us", 2),
            std::unexpected(StoreError::unreadable("no feed")));
}

TEST_F(AppStoreReviewsFetch, ReadsThePageReviews) {
  server.on("GET", "/fr/app/id1600000001", testing::Response::text(fixture("page.html")));
  auto reviews = page_reviews(fetcher, "1600000001", "fr");
  ASSERT_TRUE(reviews) << store_error_technical(reviews.error());
  EXPECT_EQ(keys(*reviews), (std::vector<std::string>{"9001", "9005", "9006"}));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].host, kAppleWebHost);
  EXPECT_EQ(seen[0].target, "/fr/app/id1600000001");
}

TEST_F(AppStoreReviewsFetch, RefusesBadIdsAndCountriesWithoutARequest) {
  // A leading plus, accepted in ratings and votes, is refused in an id, as is a slash that would
  // add to the path.
  for (std::string_view id : {"", "id1600000001", "16000a", "1/sortby=x", "+1"}) {
    EXPECT_EQ(feed_reviews(fetcher, id, "us", 1), std::unexpected(StoreError::not_found())) << id;
    EXPECT_EQ(page_reviews(fetcher, id, "us"), std::unexpected(StoreError::not_found())) << id;
  }
  for (std::string_view country : {"", "xx", "us/rss"}) {
    EXPECT_EQ(feed_reviews(fetcher, "1", country, 1), std::unexpected(StoreError::not_found()));
    EXPECT_EQ(page_reviews(fetcher, "1", country), std::unexpected(StoreError::not_found()));
  }
  // No route is set in this test, so a request sent by mistake could end in the same error as a
  // refusal; the empty log rules that out.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quorvix::stores
