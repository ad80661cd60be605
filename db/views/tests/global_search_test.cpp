/*
 * Runs global_search against one small library and checks which hits come back, in what order and
 * with which fields. The fixture loads the review apps, then the products, competitors, keywords
 * and notes of kLibrary, then four reviews. Its helper search turns an error into a test failure
 * with no hits, and titles narrows an answer to one kind, since a single answer holds several
 * kinds one after the other. The expected orders follow from the positions, days and times in this
 * data, so changing one row can break several tests.
 */
#include "db/views/global_search.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/observations/tests/review_fixture.h"

namespace quorvix::db {
namespace {

// Apps (review_fixture): 1 "Photo Lab" (App Store), 2 "Photo Lab - Editor" (Google Play),
// 3 "Snap Pro" (App Store). App 1 is the App Store app of product 1 and the Google Play
// app of product 3.
constexpr std::string_view kLibrary =
    "INSERT INTO products (id,kind,name,tagline,note,ios_app,play_app,position,created_at) "
    "VALUES (1,'app','Photo Lab','Edit pictures','',1,NULL,3,0),"
    "(2,'app','My Photo Lab','','',NULL,NULL,1,0),"
    "(3,'unreleased','Camera','Photo booth','',NULL,1,2,0),"
    "(4,'idea','Sketch','','photo ideas',NULL,NULL,4,0),"
    "(5,'app','Weather','','',NULL,NULL,0,0),"
    "(6,'app','50 Deals','','',NULL,NULL,5,0),"
    "(7,'app','Top 5s','','',NULL,NULL,6,0),"
    "(8,'app','Outbox','','',NULL,NULL,7,0),"
    "(9,'app','Tab bar','','',NULL,NULL,8,0);"
    "INSERT INTO rivals (id,product_id,name,ios_app,play_app,position,created_at) VALUES "
    "(1,1,'Snapper',3,NULL,0,0),(2,2,'PhotoMax',NULL,NULL,0,0);"
    "INSERT INTO keywords (id,text,norm) VALUES (1,'Photo Editor','photo editor'),"
    "(2,'edit photo','edit photo');"
    "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),"
    "(2,1,'de','iphone'),(3,2,'us','iphone');"
    "INSERT INTO product_countries VALUES (1,'us',1),(1,'de',0);"
    "INSERT INTO tracked (id,product_id,query_id,note,added_at) VALUES (1,1,1,'',0),"
    "(2,1,2,'',0),(3,1,3,'',0),(4,2,1,'check weekly',0);"
    "INSERT INTO latest (query_id,at,total,apps,top) VALUES (1,100,200,x'',''),"
    "(3,100,50,x'','');"
    "INSERT INTO checks (query_id,day,total,formula,top) VALUES (1,9,200,1,x''),"
    "(1,10,200,1,x''),(3,10,50,1,x'');"
    "INSERT INTO ranks VALUES (1,1,9,1),(1,1,10,3);"
    "INSERT INTO annotations (product_id,day,text) VALUES (1,5,'Photo shoot planned'),"
    "(4,7,'new photo idea'),(1,6,'other');";

class GlobalSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // kLibrary refers to apps 1 and 3, so the apps are inserted first. The reviews below that give
    // no app_id belong to app 1.
    t.exec(testing::kReviewApps);
    t.exec(kLibrary);
    testing::add_reviews(
        t, {
               {.id = 1,
                .title = "Great photography",
                .body = "editing tools are superb and the filters shine in every single light "
                        "from dawn until the late evening hours of summer",
                .at = 300},
               {.id = 2, .title = "", .body = "photo only here", .at = 200},
               {.id = 3, .title = "Editing", .body = "photo editor works", .at = 100},
               {.id = 4, .app_id = 3, .title = "photo editing", .body = "rival app", .at = 400},
           });
  }

  SearchHits search(std::string_view text, std::int64_t limit = 40) {
    auto hits = global_search(t.db(), text, limit);
    EXPECT_TRUE(hits) << debug_text(hits.error());
    return hits ? *hits : SearchHits{};
  }

  std::vector<std::string> titles(std::string_view text, std::string_view kind,
                                  std::int64_t limit = 40) {
    std::vector<std::string> out;
    for (const SearchHit& hit : search(text, limit)) {
      if (hit.kind == kind) out.push_back(hit.title);
    }
    return out;
  }

  quorvix::testing::TestDb t;
};

TEST_F(GlobalSearch, AnswersTheKindsInOrder) {
  std::vector<std::string> kinds;
  for (const SearchHit& hit : search("photo")) {
    // Only a change of kind is recorded, so a kind that came back after another one would be
    // listed twice and fail the comparison.
    if (kinds.empty() || kinds.back() != hit.kind) kinds.push_back(hit.kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"app", "idea", "rival", "keyword", "note", "review"}));
}

// The text is trimmed and its case ignored. Photo Lab starts with it and so comes before My Photo
// Lab, although its position is 3 against 1. Camera matches by its tagline and Sketch by its note,
// and they follow by position.
TEST_F(GlobalSearch, ListsProductsStartingWithTheTextFirstThenInScreenOrder) {
  const SearchHits hits = search("  Photo  ");
  ASSERT_GE(hits.size(), 4u);
  // The hit's own app is put into the expected value, so this comparison says nothing about the
  // app; its name is checked below.
  EXPECT_EQ(hits[0], (SearchHit{"app", "Photo Lab", "Edit pictures", 1, std::nullopt, hits[0].app,
                                std::nullopt, std::nullopt}));
  ASSERT_TRUE(hits[0].app);
  EXPECT_EQ(hits[0].app->name, "Photo Lab");
  EXPECT_EQ(titles("photo", "app"),
            (std::vector<std::string>{"Photo Lab", "My Photo Lab", "Camera"}));
  EXPECT_EQ(hits[2].title, "Camera");
  ASSERT_TRUE(hits[2].app);  // its Google Play app
  EXPECT_EQ(hits[2].app->id, 1);
  EXPECT_EQ(hits[3], (SearchHit{"idea", "Sketch", "", 4, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt}));
}

// Both % and _ are dropped, not matched: "5%s" searches for "5s", and "t_b" for "tb", which Outbox
// contains. With nothing left, "%_%" matches all nine products and lists them by position, the
// idea Sketch between Photo Lab and 50 Deals. A blank text differs: it finds nothing at all, as
// CutsEachKindAtTheLimit shows.
TEST_F(GlobalSearch, TakesWildcardsOutOfTheText) {
  struct Case {
    std::string_view text;
    std::vector<std::string> products;
  } cases[] = {
      {"50%", {"50 Deals"}},
      {"5%s", {"Top 5s"}},  // not "50 Deals"
      {"t_b", {"Outbox"}},  // not "Tab bar"
      {"%_%",
       {"Weather", "My Photo Lab", "Camera", "Photo Lab", "Sketch", "50 Deals", "Top 5s", "Outbox",
        "Tab bar"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> products;
    for (const SearchHit& hit : search(c.text)) {
      if (hit.kind == "app" || hit.kind == "idea") products.push_back(hit.title);
    }
    EXPECT_EQ(products, c.products) << c.text;
  }
  // Reviews are found by their words, so this kind stays empty although the same text lists the
  // products.
  EXPECT_TRUE(titles("%_%", "review").empty());  // no words
}

// The name Snapper does not contain "pro"; it is found through its app 3, Snap Pro. PhotoMax has
// no app and is found by its own name.
TEST_F(GlobalSearch, FindsCompetitorsByTheirNameOrTheirAppsName) {
  const SearchHits hits = search("pro");
  ASSERT_EQ(titles("pro", "rival"), (std::vector<std::string>{"Snapper"}));
  // The assertion above makes sure that one competitor is among the hits, so the checks in this
  // loop do run.
  for (const SearchHit& hit : hits) {
    if (hit.kind != "rival") continue;
    EXPECT_EQ(hit.detail, "Competitor of Photo Lab");
    EXPECT_EQ(hit.product_id, 1);
    EXPECT_EQ(hit.id, 1);
    ASSERT_TRUE(hit.app);
    EXPECT_EQ(hit.app->name, "Snap Pro");
  }
  EXPECT_EQ(titles("photo", "rival"), (std::vector<std::string>{"PhotoMax"}));
}

// One query can give each product a different rank, because the rank is that of the product's own
// app. Query 1 gives product 1 rank 3, from day 10 and not the rank 1 of day 9, while product 2
// has no app and gets not_in_results. Query 2 has no row in latest and counts as never checked.
// Query 3 has such a row but no rank.
TEST_F(GlobalSearch, GivesEachTrackedKeywordItsProductsRank) {
  std::vector<SearchHit> keywords;
  for (SearchHit& hit : search("photo")) {
    if (hit.kind == "keyword") keywords.push_back(std::move(hit));
  }
  ASSERT_EQ(keywords.size(), 4u);
  // Product 2 has no countries, so its "us" counts as outside and leads. Product 1 has de at
  // position 0 and us at 1, which puts query 2 before query 1. A keyword hit's id is the query id,
  // not the tracked id: the first line is tracked id 4 but query 1.
  struct Expected {
    std::string_view title, detail, country;
    std::int64_t product, query;
    RankState rank;
  } expected[] = {
      // Starting with the text first, then shorter; a country outside the product first.
      {"Photo Editor", "My Photo Lab", "us", 2, 1, RankState::not_in_results(200)},
      {"Photo Editor", "Photo Lab", "de", 1, 2, RankState::never_checked()},
      {"Photo Editor", "Photo Lab", "us", 1, 1, RankState::ranked(3, 200)},
      {"edit photo", "Photo Lab", "us", 1, 3, RankState::not_in_results(50)},
  };
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    EXPECT_EQ(keywords[i].title, expected[i].title) << i;
    EXPECT_EQ(keywords[i].detail, expected[i].detail) << i;
    EXPECT_EQ(keywords[i].country, expected[i].country) << i;
    EXPECT_EQ(keywords[i].product_id, expected[i].product) << i;
    EXPECT_EQ(keywords[i].id, expected[i].query) << i;
    EXPECT_EQ(keywords[i].rank, expected[i].rank) << i;
    EXPECT_EQ(keywords[i].app.has_value(), expected[i].product == 1) << i;
  }
  EXPECT_EQ(titles("weekly", "keyword"), (std::vector<std::string>{"Photo Editor"}));  // its note

  // This total does not fit in 32 bits. The whole search fails with an Sql error instead of giving
  // a wrong number.
  t.exec("UPDATE latest SET total=5000000000 WHERE query_id=1");
  auto broken = global_search(t.db(), "photo", 40);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, DbErrorKind::Sql);
}

// Notes are ordered by day across products: day 7 of the idea comes before day 5 of Photo Lab. The
// note's text is the title and the product's name the detail.
TEST_F(GlobalSearch, ListsNotesNewestFirst) {
  const SearchHits hits = search("photo");
  std::vector<SearchHit> notes;
  for (const SearchHit& hit : hits) {
    if (hit.kind == "note") notes.push_back(hit);
  }
  EXPECT_EQ(notes, (std::vector<SearchHit>{
                       {"note", "new photo idea", "Sketch", 4, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt},
                       {"note", "Photo shoot planned", "Photo Lab", 1, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt},
                   }));
}

// Each word of the text has to begin a word of the review, and the matches may lie in different
// fields: review 1 has "photography" in its title and "editing" in its body.
TEST_F(GlobalSearch, FindsReviewsByWordPrefixesWithSnippets) {
  std::vector<SearchHit> reviews;
  for (SearchHit& hit : search("photo edit")) {
    if (hit.kind == "review") reviews.push_back(std::move(hit));
  }
  // Reviews 1 and 3, newest first, once for each product of app 1; not review 2 (no
  // "edit") nor review 4 (an app of no product).
  ASSERT_EQ(reviews.size(), 4u);
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;
  for (const SearchHit& hit : reviews) seen.emplace_back(*hit.id, *hit.product_id);
  // The two products of one review may come in either order, so each pair is sorted by itself.
  // Sorting all four together would hide a wrong order of the reviews.
  std::sort(seen.begin(), seen.begin() + 2);
  std::sort(seen.begin() + 2, seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {1, 3}, {3, 1}, {3, 3}}));
  const SearchHit& first = reviews[0];
  EXPECT_EQ(first.title, "Great photography");
  EXPECT_EQ(first.country, "us");
  ASSERT_TRUE(first.app);
  EXPECT_EQ(first.app->id, 1);
  EXPECT_FALSE(first.rank);
  // The body cut to 14 tokens, unmarked.
  EXPECT_EQ(first.detail,
            "editing tools are superb and the filters shine in every single light from dawn\u2026");
  EXPECT_EQ(reviews[2].detail, "photo editor works");

  // An empty title takes the snippet.
  std::vector<SearchHit> untitled;
  for (SearchHit& hit : search("only")) {
    if (hit.kind == "review") untitled.push_back(std::move(hit));
  }
  ASSERT_FALSE(untitled.empty());
  EXPECT_EQ(untitled[0].title, "photo only here");
  EXPECT_EQ(untitled[0].detail, "photo only here");
}

// ordered_json keeps the keys in the order they were written, where plain json would sort them.
// Empty fields are written as null, not left out.
TEST(SearchHitJson, WritesEveryKeyInOrder) {
  const SearchHit note{"note",       "Shoot",      "Lab",        4,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(nlohmann::ordered_json(note).dump(),
            R"({"kind":"note","title":"Shoot","detail":"Lab","productId":4,"id":null,)"
            R"("app":null,"country":null,"rank":null})");
  const SearchHit keyword{"keyword", "tide",       "Lab", 1,
                          9,         std::nullopt, "us",  RankState::ranked(3, 200)};
  EXPECT_EQ(nlohmann::ordered_json(keyword).dump(),
            R"({"kind":"keyword","title":"tide","detail":"Lab","productId":1,"id":9,)"
            R"("app":null,"country":"us","rank":{"rank":3,"state":"ranked","total":200}})");
}

// The limit counts for each kind by itself, but apps and ideas share one. At 1, Photo Lab takes
// that place and Sketch drops out, so no "idea" appears.
TEST_F(GlobalSearch, CutsEachKindAtTheLimit) {
  EXPECT_TRUE(search("photo", 0).empty());
  std::vector<std::string> kinds;
  for (const SearchHit& hit : search("photo", 1)) kinds.push_back(hit.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"app", "rival", "keyword", "note", "review"}));
  EXPECT_EQ(titles("photo", "keyword", -1).size(), 4u);  // negative: no limit
  EXPECT_TRUE(search("").empty());
  // A zero-width space counts as blank like the tab and the spaces, so nothing is left to search
  // for.
  EXPECT_TRUE(search(" \t\u200b ").empty());
}

// SQLite refuses a LIKE pattern of 50,000 bytes or more, so only the first 200 characters of
// a text are searched: a long text answers what those find, never an error.
TEST_F(GlobalSearch, ALongTextSearchesItsFirstTwoHundredCharacters) {
  // One ligature is three bytes, so 3,000 of them take 9,000 bytes as typed, well under the limit,
  // but 54,000 characters in normal form. The length as typed does not show whether the pattern
  // will fit.
  std::string ligatures;  // each grows to 18 characters in normal form
  for (int i = 0; i < 3'000; ++i) ligatures += "\uFDFA";
  // In the second text "photo" and 195 spaces fill the 200 characters exactly. The q's are cut
  // off, the spaces trimmed, and "photo" is searched. A cut one character later would take in a q
  // and find none of these apps.
  struct Case {
    std::string text;
    std::vector<std::string> apps;
  } cases[] = {
      {std::string(50'000, 'x'), {}},
      {"photo" + std::string(195, ' ') + std::string(60'000, 'q'),
       {"Photo Lab", "My Photo Lab", "Camera"}},
      {ligatures, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(titles(c.text, "app"), c.apps) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace quorvix::db
