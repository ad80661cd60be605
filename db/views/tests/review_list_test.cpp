/*
 * Checks how app reviews are listed, counted and written as JSON, mostly against a small test
 * database. Before each TEST_F test, SetUp stores nine reviews, saves one own topic and adds topic
 * marks by hand; the expected ids and figures follow from these rows, so a changed row means
 * working them out again. Tests of selection, order and paging go through ids_of, which keeps just
 * the row ids of list_reviews. Others read the whole page, the result of review_counts, or the SQL
 * text and bound values of review_where.
 */
#include "db/views/review_list.h"

#include <gtest/gtest.h>

#include "core/topics.h"
#include "db/day.h"
#include "db/observations/review_topics.h"
#include "db/observations/tests/review_fixture.h"

namespace quorvix::db {
namespace {

using Ids = std::vector<std::int64_t>;

// A fixed time for list_reviews, later than every review stored here, so that no result depends on
// the clock.
constexpr std::int64_t kNow = 1'700'000'000;

class ReviewList : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(testing::kReviewApps);
    // Dates do not follow the ids: 7 lies between 3 and 4, so an order by id would show. Reviews
    // 5, 7 and 8 name no version. Review 9 belongs to app 3 and also says "Photo", so a query that
    // forgets the app would list it too.
    testing::add_reviews(
        t,
        {
            {.id = 1, .stars = 5, .title = "Great photo editing", .at = 1000, .version = "1.0"},
            {.id = 2, .stars = 1, .title = "Crashes on start", .at = 2000, .version = "1.1"},
            {.id = 3,
             .country = "de",
             .stars = 2,
             .title = "Schlecht",
             .at = 3000,
             .version = "1.1",
             .lang = "de"},
            {.id = 4, .stars = 4, .title = "Photography tools", .at = 4000, .version = "1.2"},
            {.id = 5, .stars = 3, .title = "Photo only", .at = 5000},
            {.id = 6,
             .country = "de",
             .stars = 1,
             .title = "Abst\u00fcrze",
             .at = 6000,
             .version = "1.2",
             .lang = "de"},
            {.id = 7, .stars = 1, .title = "edit", .body = "the \"best\" photo tool", .at = 3500},
            {.id = 8, .stars = 5, .title = "Undated", .at = 0},
            {.id = 9, .app_id = 3, .stars = 1, .title = "Photo crash", .at = 7000},
        });
    auto own = save_own_topic(t.db(), "Tools", "tool");
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // own_key.
    ASSERT_TRUE(own);
    own_key = own_topic_key(*own);  // marks 4 and 7
    // Written directly, so the marks need not fit the texts. Among the reviews of app 1, ads has 3
    // marks (3, 6, 7) and crashes_and_bugs has 3 (2, 6, 7); the fourth crash mark is on review 9
    // of app 3.
    t.exec(
        "INSERT INTO review_topics VALUES (2,'crashes_and_bugs'),(6,'crashes_and_bugs'),"
        "(9,'crashes_and_bugs'),(7,'crashes_and_bugs'),(7,'ads'),(1,'gone_topic'),"
        "(6,'ads'),(3,'ads')");
  }

  // Gives the ids in listing order, since order is part of what the tests compare. A failed
  // listing is reported here and gives an empty list.
  Ids ids_of(const ReviewFilter& filter, std::int64_t app = 1) {
    auto page = list_reviews(t.db(), app, filter, kNow);
    EXPECT_TRUE(page) << debug_text(page.error());
    Ids ids;
    // EXPECT_TRUE does not stop the function, so the page is read only when there is one.
    if (page) {
      for (const Review& r : page->rows) ids.push_back(r.id);
    }
    return ids;
  }

  quorvix::testing::TestDb t;
  std::string own_key;
};

TEST_F(ReviewList, FiltersSortsAndPages) {
  // Builds a filter that differs from the default only in what the setter changes, so each case
  // shows just the fields it is about.
  auto with = [](auto set) {
    ReviewFilter f;
    set(f);
    return f;
  };
  // The ids are the full expected result in order. Without a sort they run from newest to oldest,
  // which puts the undated review 8 last.
  struct Case {
    std::string_view what;
    ReviewFilter filter;
    Ids ids;
  } cases[] = {
      {"nothing", {}, {6, 5, 4, 7, 3, 2, 1, 8}},
      {"country", with([](ReviewFilter& f) { f.country = "de"; }), {6, 3}},
      {"stars 1 2",
       with([](ReviewFilter& f) {
         f.stars = {1, 2};
       }),
       {6, 7, 3, 2}},
      {"stars 4 values",
       with([](ReviewFilter& f) {
         f.stars = {1, 2, 3, 4};
       }),
       {6, 5, 4, 7, 3, 2}},
      {"stars 5 values",
       with([](ReviewFilter& f) {
         f.stars = {1, 2, 3, 4, 5};
       }),
       {6, 5, 4, 7, 3, 2, 1, 8}},
      {"stars 6 values",
       with([](ReviewFilter& f) { f.stars = {1, 1, 1, 1, 1, 1}; }),
       {6, 5, 4, 7, 3, 2, 1, 8}},
      {"version", with([](ReviewFilter& f) { f.version = "1.1"; }), {3, 2}},
      {"lang", with([](ReviewFilter& f) { f.lang = "de"; }), {6, 3}},
      {"topic", with([](ReviewFilter& f) { f.topic = "crashes_and_bugs"; }), {6, 7, 2}},
      {"own topic", with([&](ReviewFilter& f) { f.topic = own_key; }), {4, 7}},
      {"text prefixes", with([](ReviewFilter& f) { f.text = "PHOTO edit"; }), {7, 1}},
      {"text one word", with([](ReviewFilter& f) { f.text = "photo"; }), {5, 4, 7, 1}},
      {"text in quotes", with([](ReviewFilter& f) { f.text = "\"best\""; }), {7}},
      {"text operators are words", with([](ReviewFilter& f) { f.text = "photo OR crashes"; }), {}},
      {"text star is no wildcard", with([](ReviewFilter& f) { f.text = "phot*o"; }), {5}},
      {"text, highest",
       with([](ReviewFilter& f) {
         f.text = "photo";
         f.sort = "highest";
       }),
       {1, 4, 5, 7}},
      {"text, lowest",
       with([](ReviewFilter& f) {
         f.text = "photo";
         f.sort = "lowest";
       }),
       {7, 5, 4, 1}},
      {"text, oldest",
       with([](ReviewFilter& f) {
         f.text = "photo";
         f.sort = "oldest";
       }),
       {1, 7, 4, 5}},
      {"text, a page",
       with([](ReviewFilter& f) {
         f.text = "photo";
         // "photo" alone selects 5, 4, 7, 1; skipping one and taking two leaves 4 and 7.
         f.offset = 1;
         f.limit = 2;
       }),
       {4, 7}},
      {"text, past the end",
       with([](ReviewFilter& f) {
         f.text = "photo";
         f.offset = 4;
       }),
       {}},
      {"text and country",
       with([](ReviewFilter& f) {
         f.text = "abstürze";
         f.country = "de";
       }),
       {6}},
      {"text without words",
       with([](ReviewFilter& f) { f.text = " \" * - "; }),
       {6, 5, 4, 7, 3, 2, 1, 8}},
      {"newest", with([](ReviewFilter& f) { f.newest = 3; }), {6, 5, 4}},
      {"newest in a country",
       with([](ReviewFilter& f) {
         // The three newest are taken from the whole app first: 6, 5 and 4. The country then
         // narrows those, so the older German review 3 does not move up.
         f.newest = 3;
         f.country = "de";
       }),
       {6}},
      {"highest", with([](ReviewFilter& f) { f.sort = "highest"; }), {1, 8, 4, 5, 3, 6, 7, 2}},
      {"lowest", with([](ReviewFilter& f) { f.sort = "lowest"; }), {6, 7, 2, 3, 5, 4, 1, 8}},
      {"oldest", with([](ReviewFilter& f) { f.sort = "oldest"; }), {8, 1, 2, 3, 7, 4, 5, 6}},
      {"other sort",
       with([](ReviewFilter& f) { f.sort = "r.id; DROP"; }),
       {6, 5, 4, 7, 3, 2, 1, 8}},
      {"limit", with([](ReviewFilter& f) { f.limit = 2; }), {6, 5}},
      {"limit 0", with([](ReviewFilter& f) { f.limit = 0; }), {6, 5, 4, 7, 3, 2, 1, 8}},
      {"limit -3", with([](ReviewFilter& f) { f.limit = -3; }), {6, 5, 4, 7, 3, 2, 1, 8}},
      {"offset",
       with([](ReviewFilter& f) {
         f.limit = 2;
         f.offset = 2;
       }),
       {4, 7}},
      {"offset -10",
       with([](ReviewFilter& f) {
         f.limit = 2;
         f.offset = -10;
       }),
       {6, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(c.filter), c.ids) << c.what;
  // The read transaction of each listing is over.
  EXPECT_FALSE(t->read([](Connection& c) { return c.in_transaction(); }));
}

TEST_F(ReviewList, ClampsTheLimitToFiftyAndFiveThousand) {
  // Ids 100 to 5100 are 5001 rows, one more than the upper limit, so a missing clamp would show.
  // They start at 100 to stay clear of the fixture's ids.
  t.exec(
      "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i+1 FROM n WHERE i<5100) "
      "INSERT INTO reviews (id,app_id,country,key,stars,title,body,at,lang,seen_at) "
      "SELECT i,2,'us','k'||i,3,'t','b',i,'en',0 FROM n");
  ReviewFilter f;
  EXPECT_EQ(ids_of(f, 2).size(), 50u);
  f.limit = 20'000;
  EXPECT_EQ(ids_of(f, 2).size(), 5'000u);
}

// Ties of the topic counts come in no fixed order; compare them by id within a count.
std::vector<TopicCount> by_count(std::vector<TopicCount> topics) {
  std::ranges::stable_sort(topics, [](const TopicCount& a, const TopicCount& b) {
    return a.count != b.count ? a.count > b.count : a.id < b.id;
  });
  return topics;
}

TEST_F(ReviewList, DescribesEverythingTheFilterSelects) {
  auto page = list_reviews(t.db(), 1, ReviewFilter{.limit = 1}, kNow);
  ASSERT_TRUE(page) << debug_text(page.error());
  EXPECT_EQ(page->rows.size(), 1u);
  // The limit cuts only the rows. The total and the other figures cover all eight reviews of the
  // app.
  EXPECT_EQ(page->total, 8);
  // The slots run from five stars down to one: reviews 1 and 8 have five, and 2, 6 and 7 have one.
  // The sum is 10+4+3+2+3 = 22, hence the average 22/8.
  EXPECT_EQ(page->stars, (std::array<std::int64_t, 5>{2, 1, 1, 1, 3}));
  ASSERT_TRUE(page->average);
  EXPECT_DOUBLE_EQ(*page->average, 22.0 / 8);
  EXPECT_EQ(page->since, day_text(day_of(0)));  // the undated review
  // Reviews without a version are left out, so these counts add up to 5 and not to 8. Version 1.2
  // averages reviews 4 and 6: (4+1)/2 = 2.5.
  EXPECT_EQ(page->versions,
            (std::vector<VersionCount>{{"1.2", 2, 2.5}, {"1.1", 2, 1.5}, {"1.0", 1, 5.0}}));
  // gone_topic is no known topic: left out, though its review counts in the total.
  EXPECT_TRUE(std::ranges::is_sorted(page->topics, std::greater<>{}, &TopicCount::count));
  EXPECT_EQ(by_count(page->topics), (std::vector<TopicCount>{
                                        {"ads", "Ads", 3, false},
                                        {"crashes_and_bugs", "Crashes and bugs", 3, false},
                                        {own_key, "Tools", 2, true},
                                    }));

  auto low = list_reviews(t.db(), 1, ReviewFilter{.stars = {1, 2}}, kNow);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->total, 4);
  EXPECT_EQ(low->stars, (std::array<std::int64_t, 5>{0, 0, 0, 1, 3}));
  EXPECT_EQ(low->average, 1.25);
  EXPECT_EQ(low->since, day_text(day_of(2000)));
  // Version 1.2 comes first although 1.1 has more reviews, so the order is not by count.
  EXPECT_EQ(low->versions, (std::vector<VersionCount>{{"1.2", 1, 1.0}, {"1.1", 2, 1.5}}));
  EXPECT_EQ(by_count(low->topics), (std::vector<TopicCount>{
                                       {"ads", "Ads", 3, false},
                                       {"crashes_and_bugs", "Crashes and bugs", 3, false},
                                       {own_key, "Tools", 1, true},
                                   }));
  auto text = list_reviews(t.db(), 1, ReviewFilter{.text = "photo"}, kNow);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->total, 4);
  // The reviews are 5, 4, 7 and 1 with 3, 4, 1 and 5 stars, which sum to 13.
  EXPECT_EQ(text->stars, (std::array<std::int64_t, 5>{1, 1, 1, 0, 1}));
  EXPECT_EQ(text->average, 13.0 / 4);
  EXPECT_EQ(text->since, day_text(day_of(1000)));
  EXPECT_EQ(text->versions, (std::vector<VersionCount>{{"1.2", 1, 4.0}, {"1.0", 1, 5.0}}));
  EXPECT_EQ(by_count(text->topics), (std::vector<TopicCount>{
                                        {own_key, "Tools", 2, true},
                                        {"ads", "Ads", 1, false},
                                        {"crashes_and_bugs", "Crashes and bugs", 1, false},
                                    }));

  ASSERT_EQ(low->rows.size(), 4u);
  EXPECT_EQ(low->rows[1].id, 7);
  EXPECT_EQ(low->rows[1].body, "the \"best\" photo tool");
  // Review 7 carries both fixed topics and the own one.
  EXPECT_EQ(low->rows[1].topics.size(), 3u);
}

TEST_F(ReviewList, StarValuesOutOfRangeAddIntoTheEndSlots) {
  t.exec(
      "INSERT INTO reviews (id,app_id,country,key,stars,title,body,at,lang,seen_at) VALUES "
      "(20,2,'us','a',0,'t','b',1,'en',0),(21,2,'us','b',1,'t','b',1,'en',0),"
      "(22,2,'us','c',-4,'t','b',1,'en',0),(23,2,'us','d',7,'t','b',1,'en',0),"
      "(24,2,'us','e',5,'t','b',1,'en',0)");
  auto page = list_reviews(t.db(), 2, {}, kNow);
  ASSERT_TRUE(page);
  // 7 counts as five stars, and 0 and -4 count as one.
  EXPECT_EQ(page->stars, (std::array<std::int64_t, 5>{2, 0, 0, 0, 3}));
  EXPECT_EQ(page->total, 5);
  // The average uses the clamped values: 1+1+1+5+5 = 13. The stored ones would sum to 9.
  EXPECT_EQ(page->average, 13.0 / 5);
}

TEST_F(ReviewList, AnAppWithoutReviewsHasEmptyFigures) {
  auto page = list_reviews(t.db(), 2, {}, kNow);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->rows.empty());
  EXPECT_EQ(page->total, 0);
  // No reviews means no average, which is kept apart from an average of 0.
  EXPECT_EQ(page->average, std::nullopt);
  EXPECT_EQ(page->stars, (std::array<std::int64_t, 5>{}));
  EXPECT_EQ(page->since, std::nullopt);
  EXPECT_TRUE(page->versions.empty());
  EXPECT_TRUE(page->topics.empty());
}

TEST(ReviewListJson, WritesTheKeysInOrder) {
  ReviewPage empty;
  // ordered_json keeps the order in which keys were written, so comparing the text checks the
  // order too. Empty optionals are written as null.
  EXPECT_EQ(nlohmann::ordered_json(empty).dump(),
            R"({"rows":[],"total":0,"average":null,"stars":[0,0,0,0,0],"since":null,)"
            R"("versions":[],"topics":[]})");
  ReviewPage page;
  page.total = 2;
  page.average = 4.5;
  page.stars = {1, 1, 0, 0, 0};
  page.since = "2024-01-02";
  page.versions = {{"1.2", 2, 4.5}};
  page.topics = {{"own:3", "Sync", 1, true}};
  EXPECT_EQ(nlohmann::ordered_json(page).dump(),
            R"({"rows":[],"total":2,"average":4.5,"stars":[1,1,0,0,0],"since":"2024-01-02",)"
            R"("versions":[{"version":"1.2","count":2,"average":4.5}],)"
            R"("topics":[{"id":"own:3","name":"Sync","count":1,"own":true}]})");
  ReviewCounts counts{{{"ads", "Ads", 3, false}}, {}, "de", false};
  counts.apps.push_back(
      {App{1, core::StoreKind::Ios, "111", "Lab", "Co", std::nullopt, std::nullopt}, 4, 2, {1}});
  const nlohmann::ordered_json j = counts;
  // The app's part is taken from its own conversion, so this test does not repeat the keys of App.
  EXPECT_EQ(j.dump(), R"({"topics":[{"id":"ads","name":"Ads","count":3,"own":false}],)"
                      R"("apps":[{"app":)" +
                          nlohmann::json(counts.apps[0].app).dump() +
                          R"(,"read":4,"low":2,"counts":[1]}],"lang":"de","hasTopics":false})");
}

TEST_F(ReviewList, BuildsTheWhereClauseWithEveryValueBound) {
  ReviewFilter f{.country = "de",
                 .stars = {1, 2},
                 .version = "1.1",
                 .topic = "ads",
                 .lang = "de",
                 .text = "Wi-fi",
                 .newest = 100};
  // The app id 7 is bound twice, first for the outer condition and again inside the newest
  // subquery, which looks at the app alone.
  const ReviewWhere where = review_where(f, 7);
  EXPECT_EQ(where.sql,
            "r.app_id=? AND r.country=? AND r.stars IN (?,?) AND r.version=? AND r.lang=? AND "
            "EXISTS (SELECT 1 FROM review_topics t WHERE t.review_id=r.id AND t.topic=?) AND "
            "r.id IN (SELECT rowid FROM review_text WHERE review_text MATCH ?) AND "
            "r.id IN (SELECT id FROM reviews WHERE app_id=? ORDER BY at DESC LIMIT ?)");
  using V = std::variant<std::int64_t, std::string>;
  // The values must stand in the order of the question marks, ten of each. "Wi-fi" becomes two
  // quoted lower-case words, each with its star outside the quotes, where it means a prefix.
  EXPECT_EQ(where.values,
            (std::vector<V>{std::int64_t{7}, "de", std::int64_t{1}, std::int64_t{2}, "1.1", "de",
                            "ads", "\"wi\"* \"fi\"*", std::int64_t{7}, std::int64_t{100}}));
}

class ReviewCountsTest : public ReviewList {
 protected:
  // The order matters: the fixed topics as topics_for lists them, then the own topic.
  // review_counts falls back to this order when counts are equal.
  std::vector<std::string> known_ids() {
    std::vector<std::string> ids;
    for (const core::Topic& topic : *core::topics_for("en")) ids.push_back(topic.id);
    ids.push_back(own_key);
    return ids;
  }
};

TEST_F(ReviewCountsTest, CountsReadLowAndTopicsPerApp) {
  const std::int64_t apps[] = {1, 3};
  auto counts = review_counts(t.db(), apps, ReviewFilter{.stars = {1, 2}, .topic = "ads"});
  ASSERT_TRUE(counts) << debug_text(counts.error());
  EXPECT_EQ(counts->lang, "en");
  EXPECT_TRUE(counts->has_topics);
  ASSERT_EQ(counts->apps.size(), 2u);
  EXPECT_EQ(counts->apps[0].app.name, "Photo Lab");
  EXPECT_EQ(counts->apps[0].read, 8);  // stars and topic ignored
  EXPECT_EQ(counts->apps[0].low, 4);   // topic ignored
  EXPECT_EQ(counts->apps[1].read, 1);
  EXPECT_EQ(counts->apps[1].low, 1);

  // Every known topic, the most counted first; equal counts in known order.
  std::vector<std::string> expected = known_ids();
  std::erase(expected, "crashes_and_bugs");
  std::erase(expected, "ads");
  std::erase(expected, own_key);
  // Only these three have counts above zero; the rest keep their known order behind them.
  expected.insert(expected.begin(), {"crashes_and_bugs", "ads", own_key});
  std::vector<std::string> ids;
  for (const TopicCount& topic : counts->topics) ids.push_back(topic.id);
  EXPECT_EQ(ids, expected);
  // Three marks in app 1 and one in app 3. The filter's topic does not narrow this, since reviews
  // 2 and 9 have no ads mark.
  EXPECT_EQ(counts->topics[0], (TopicCount{"crashes_and_bugs", "Crashes and bugs", 4, false}));
  EXPECT_EQ(counts->topics[1], (TopicCount{"ads", "Ads", 3, false}));
  // Only review 7 counts; review 4 also has the own topic, but four stars.
  EXPECT_EQ(counts->topics[2], (TopicCount{own_key, "Tools", 1, true}));
  // The counts of an app stand in the same order as the topics, with a zero for each topic it
  // lacks. The first slots, 3 and 1, add up to the 4 above.
  std::vector<std::int64_t> first(counts->topics.size(), 0), second(counts->topics.size(), 0);
  first[0] = 3, first[1] = 3, first[2] = 1;
  second[0] = 1;
  EXPECT_EQ(counts->apps[0].counts, first);
  EXPECT_EQ(counts->apps[1].counts, second);
}

TEST_F(ReviewCountsTest, NoAppsListsEveryKnownTopicAtZero) {
  auto counts = review_counts(t.db(), {}, ReviewFilter{.lang = "de"});
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->lang, "de");
  EXPECT_FALSE(counts->has_topics);
  EXPECT_TRUE(counts->apps.empty());
  std::vector<std::string> ids;
  for (const TopicCount& topic : counts->topics) {
    ids.push_back(topic.id);
    EXPECT_EQ(topic.count, 0);
  }
  // known_ids takes the English list, so a German filter must give the same ids in the same order.
  EXPECT_EQ(ids, known_ids());
}

TEST_F(ReviewCountsTest, AGermanFilterCountsOwnTopicsOnGermanReviews) {
  // Reviews 4 and 7, which hold the own topic so far, are not German; without this row its count
  // would be 0.
  t.exec("INSERT INTO review_topics VALUES (6,'" + own_key + "')");
  const std::int64_t apps[] = {1};
  auto counts = review_counts(t.db(), apps, ReviewFilter{.lang = "de"});
  ASSERT_TRUE(counts);
  EXPECT_FALSE(counts->has_topics);
  EXPECT_EQ(counts->apps[0].read, 2);
  // Reviews 3 and 6 have ads. Review 6 alone has the other two, and that tie is settled by the
  // known order.
  EXPECT_EQ(counts->topics[0], (TopicCount{"ads", "Ads", 2, false}));
  EXPECT_EQ(counts->topics[1], (TopicCount{"crashes_and_bugs", "Crashes and bugs", 1, false}));
  EXPECT_EQ(counts->topics[2], (TopicCount{own_key, "Tools", 1, true}));
}

TEST_F(ReviewCountsTest, AnUnknownAppEndsTheCall) {
  const std::int64_t apps[] = {1, 42};
  auto counts = review_counts(t.db(), apps, {});
  // One unknown app fails the whole call; there is no partial result for app 1.
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().kind, DbErrorKind::NotFound);
}

}  // namespace
}  // namespace quorvix::db
