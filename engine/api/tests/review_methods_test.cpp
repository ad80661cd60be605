/*
 * Checks the methods around app reviews: reading them through a filter, the figures that come with
 * a page, the user's own topics, topic counts per app and the queueing of reads from the store.
 * SetUp stores six reviews of app 1 with chosen stars, ages, versions and titles, and most tests
 * compare the ids that come back with that small set. App 2 is a Google Play app without reviews,
 * and app 3 is an App Store app that one test fills with thousands. Most calls pass JSON values,
 * but the tests for repeated keys and broken text go through dispatch_text, since a parsed object
 * can no longer show such faults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/topics.h"
#include "db/day.h"
#include "engine/api/request_text.h"
#include "engine/api/review_filter.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using Ids = std::vector<std::int64_t>;

constexpr std::int64_t kHour = 3'600;
constexpr std::int64_t kDay = 86'400;

// The expected ids and sums in the tests are worked out by hand from the rows in SetUp, so a
// change to one row there touches many of them.
class ReviewMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    exec(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','111','Photo Lab',0),"
        "(2,'play','com.photo','Photo Lab',0),(3,'ios','333','Snap',0)");
    // Newest first: 2, 5, 3, 4, 6, 1.
    add(1, 5, "us", "Great photo editing", kNow - 10 * kDay, "'1.0'");
    add(2, 1, "us", "Crashes on start", kNow - kHour, "'1.1'");
    add(3, 2, "de", "Schlecht", kNow - 2 * kDay, "'1.1'", "de");
    add(4, 4, "us", "Photography tools", kNow - 4 * kDay, "'1.2'");
    add(5, 3, "us", "Photo only", kNow - 2 * kHour);
    // The extra 100 seconds put this review behind number 4, so the order by time has no ties.
    add(6, 1, "us", "Old crash", kNow - 4 * kDay - 100);
  }

  void exec(std::string_view sql) {
    ASSERT_TRUE(db().write([&](db::Writer& w) { return w->exec_script(sql); })) << sql;
  }

  void add(std::int64_t id, int stars, std::string_view country, std::string_view title,
           std::int64_t at, std::string_view version = "NULL", std::string_view lang = "en") {
    // The body is empty, so searches and topic words can match only the title. The key is made
    // from the id to keep the reviews apart.
    exec(fmt::format(
        "INSERT INTO reviews (id,app_id,country,key,stars,title,body,version,at,lang,seen_at) "
        "VALUES ({},1,'{}','k{}',{},'{}','',{},{},'{}',0)",
        id, country, id, stars, title, version, at, lang));
  }

  ApiResult<json> reviews(json filter, std::int64_t app = 1) {
    return call("app.reviews", {{"app", app}, {"filter", std::move(filter)}});
  }

  Ids ids_of(json filter, std::int64_t app = 1) {
    auto page = reviews(std::move(filter), app);
    // A refused filter also gives an empty list, so this check is what keeps a case that expects
    // no ids from passing by mistake.
    EXPECT_TRUE(page) << (page ? "" : page.error().detail.value_or(page.error().message));
    Ids ids;
    if (page) {
      for (const json& row : (*page)["rows"]) ids.push_back(row["id"].get<std::int64_t>());
    }
    return ids;
  }

  std::int64_t jobs() {
    return db()
        .read([](db::Connection& c) {
          // A failed read gives -1, which cannot be confused with an empty queue.
          return c.query_one<std::int64_t>("SELECT count(*) FROM jobs");
        })
        .value_or(-1);
  }
};

// An empty list of stars, a null and an unknown key set no condition, and an unknown sort falls
// back to newest first. newest cuts before the other conditions apply: the newest three are 2, 5
// and 3, and of these only 2 has one star, so 6 is not found. Reviews with equal stars stay newest
// first, so 2 comes before 6 under both highest and lowest.
TEST_F(ReviewMethods, FiltersSortsAndPages) {
  const Ids all{2, 5, 3, 4, 6, 1};
  struct Case {
    std::string_view what;
    json filter;
    Ids ids;
  } cases[] = {
      {"nothing", json::object(), all},
      {"stars 1 and 2", {{"stars", {1, 2}}}, {2, 3, 6}},
      {"all five stars", {{"stars", {1, 2, 3, 4, 5}}}, all},
      {"no stars", {{"stars", json::array()}}, all},
      {"country", {{"country", "de"}}, {3}},
      {"null country", {{"country", nullptr}}, all},
      {"version", {{"version", "1.1"}}, {2, 3}},
      {"limit", {{"limit", 2}}, {2, 5}},
      {"offset", {{"offset", 4}}, {6, 1}},
      {"offset past the end", {{"offset", 40}}, {}},
      {"highest", {{"sort", "highest"}}, {1, 4, 5, 3, 2, 6}},
      {"lowest", {{"sort", "lowest"}}, {2, 6, 3, 5, 4, 1}},
      {"oldest", {{"sort", "oldest"}}, {1, 6, 4, 3, 5, 2}},
      {"capital Highest", {{"sort", "Highest"}}, all},
      {"null sort", {{"sort", nullptr}}, all},
      {"newest 3 with 1 star", {{"newest", 3}, {"stars", {1}}}, {2}},
      {"newest 0", {{"newest", 0}}, {}},
      {"null newest", {{"newest", nullptr}}, all},
      {"unknown key", {{"page", 2}}, all},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(c.filter), c.ids) << c.what;
}

// A missing filter is refused just like a null one. A null is accepted for country, sort and
// newest, as the test above shows, but not for stars, offset or limit. Numbers are not converted:
// 3.0 is refused although it is whole, and so is the text "3".
TEST_F(ReviewMethods, RefusesAFilterThatDoesNotDecode) {
  struct Case {
    std::string_view what;
    json args;
    std::string_view detail;
  } cases[] = {
      {"missing", {{"app", 1}}, "null found where a review filter was expected"},
      {"null", {{"app", 1}, {"filter", nullptr}}, "null found where a review filter was expected"},
      {"text",
       {{"app", 1}, {"filter", "stars"}},
       "a text found where a review filter was expected"},
      {"list", {{"app", 1}, {"filter", {1, 2}}}, "a list found where a review filter was expected"},
      {"null stars",
       {{"app", 1}, {"filter", {{"stars", nullptr}}}},
       "null found where a list was expected in \"stars\""},
      {"null offset",
       {{"app", 1}, {"filter", {{"offset", nullptr}}}},
       "null found where a non-negative integer was expected in \"offset\""},
      {"null limit",
       {{"app", 1}, {"filter", {{"limit", nullptr}}}},
       "null found where a non-negative integer was expected in \"limit\""},
      {"limit -1",
       {{"app", 1}, {"filter", {{"limit", -1}}}},
       "-1 found where a non-negative integer was expected in \"limit\""},
      {"offset 3.0",
       {{"app", 1}, {"filter", {{"offset", 3.0}}}},
       "a number with a fraction or an exponent found where a non-negative integer was expected "
       "in \"offset\""},
      {"newest text",
       {{"app", 1}, {"filter", {{"newest", "3"}}}},
       "a text found where a non-negative integer was expected in \"newest\""},
      {"star -2",
       {{"app", 1}, {"filter", {{"stars", {1, -2}}}}},
       "-2 found where a non-negative integer was expected in \"stars\""},
      {"sort number",
       {{"app", 1}, {"filter", {{"sort", 5}}}},
       "an integer found where a text or null was expected in \"sort\""},
  };
  for (const Case& c : cases) {
    auto answer = call("app.reviews", c.args);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED") << c.what;
    // The message is the same for all cases; only the detail names the field and what was found in
    // it.
    EXPECT_EQ(answer.error().message, "Something in that request was not right.") << c.what;
    EXPECT_EQ(answer.error().detail, c.detail) << c.what;
  }
}

TEST_F(ReviewMethods, LimitsThePageTo50ByDefaultAnd5000AtMost) {
  // 5001 rows are one more than the largest page. Their ids start at 101, clear of the six from
  // SetUp.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5001) "
      "INSERT INTO reviews (id,app_id,country,key,stars,title,body,at,lang,seen_at) "
      "SELECT 100+i,3,'us','s'||i,4,'Fine','',i,'en',0 FROM n");
  // A limit of 0 stands for the default of 50, and 9000 is cut to 5000 without an error. The total
  // still counts all 5001 rows.
  for (auto [limit, rows] : {std::pair{0, 50}, {9000, 5000}, {5000, 5000}, {7, 7}}) {
    json page = reviews({{"limit", limit}}, 3).value();
    EXPECT_EQ(page["rows"].size(), static_cast<std::size_t>(rows)) << limit;
    EXPECT_EQ(page["total"], 5001) << limit;
  }
}

TEST_F(ReviewMethods, AnswersTheFiguresOfTheWholeFilteredSet) {
  // Only one row is asked for, so figures taken from the page alone would come out wrong.
  json page = reviews({{"limit", 1}}).value();
  EXPECT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["total"], 6);
  // Counted from five stars down to one; the two reviews with one star are 2 and 6.
  EXPECT_EQ(page["stars"], (json{1, 1, 1, 1, 2}));
  // The sum is 5+1+2+4+3+1 = 16 over six reviews.
  EXPECT_DOUBLE_EQ(page["average"].get<double>(), 16.0 / 6.0);
  EXPECT_EQ(page["since"], db::day_text(db::day_of(kNow - 10 * kDay)));
  // Reviews 5 and 6 have no version and are left out. Version 1.1 has reviews 2 and 3, so its
  // average is (1+2)/2 = 1.5.
  EXPECT_EQ(
      page["versions"].dump(),
      R"([{"average":1.5,"count":2,"version":"1.1"},{"average":4.0,"count":1,"version":"1.2"},)"
      R"({"average":5.0,"count":1,"version":"1.0"}])");
  EXPECT_EQ(page["rows"][0].dump(),
            R"({"appId":1,"at":1749996400,"body":"","country":"us","id":2,"isNew":true,)"
            R"("lang":"en","stars":1,"title":"Crashes on start","topics":[],"version":"1.1"})");

  // The figures follow the filter, so the other star counts drop to 0.
  EXPECT_EQ(reviews({{"stars", {1}}})->at("stars"), (json{0, 0, 0, 0, 2}));
  // Without reviews the average and the first day are null, not 0, and the lists are empty but
  // present.
  EXPECT_EQ(reviews(json::object(), 2)->dump(),
            R"({"average":null,"rows":[],"since":null,"stars":[0,0,0,0,0],"topics":[],)"
            R"("total":0,"versions":[]})");
}

TEST_F(ReviewMethods, TellsNewLowReviewsOfTheLastThreeDays) {
  std::map<std::int64_t, bool> is_new;
  // The answer is kept in a variable because the loop refers to a part of it; looping over a
  // temporary would leave that reference dangling.
  const json page = reviews(json::object()).value();
  for (const json& row : page["rows"]) {
    is_new[row["id"].get<std::int64_t>()] = row["isNew"].get<bool>();
  }
  // Both conditions must hold, few stars and a recent date: 5 is recent but has three stars, and 6
  // has one star but is too old.
  EXPECT_TRUE(is_new[2]);   // 1 star, an hour ago
  EXPECT_TRUE(is_new[3]);   // 2 stars, two days ago
  EXPECT_FALSE(is_new[5]);  // 3 stars, two hours ago
  EXPECT_FALSE(is_new[6]);  // 1 star, four days ago
}

TEST_F(ReviewMethods, SearchesWordPrefixesWithoutTheQuotes) {
  // "photo" also finds "Photography tools", since a word only has to begin with it. Case makes no
  // difference.
  EXPECT_EQ(ids_of({{"text", "photo"}}), (Ids{5, 4, 1}));
  EXPECT_EQ(ids_of({{"text", "PHOTO"}, {"sort", "oldest"}}), (Ids{1, 4, 5}));
  // With the quotes dropped these are two word beginnings, and "edit" finds "editing". A search
  // for the exact phrase would find nothing.
  EXPECT_EQ(ids_of({{"text", "\"photo edit\""}}), (Ids{1}));
  EXPECT_EQ(ids_of({{"text", "crash"}}), (Ids{2, 6}));
  EXPECT_EQ(ids_of({{"text", "\" \""}}), (Ids{2, 5, 3, 4, 6, 1}));  // no words: no condition
  // The total counts the matches of the search, not the rows on the page.
  EXPECT_EQ(reviews({{"text", "photo"}, {"limit", 1}})->at("total"), 3);
}

TEST_F(ReviewMethods, RefusesAFilterKeyGivenTwice) {
  // The request is sent as raw text, because a JSON object built in code holds a key only once.
  auto twice = dispatch_text(engine(), Caller::page(), "app.reviews",
                             R"({"app":1,"filter":{"stars":[1],"stars":[2]}})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(twice.error().message, "Something in that request was not right.");
  EXPECT_EQ(twice.error().detail, "the key \"stars\" is given twice in the review filter");
  // "page" is not a filter key and is ignored when given once, yet giving it twice is refused.
  EXPECT_FALSE(read_request_args(R"({"filter":{"page":1,"sort":"oldest","page":2}})"));

  auto once = dispatch_text(engine(), Caller::page(), "app.reviews",
                            R"({"app":1,"filter":{"stars":[1],"text":"crash"}})");
  // One star and the word "crash" together leave reviews 2 and 6.
  ASSERT_TRUE(once);
  EXPECT_EQ((*once)["total"], 2);
  // Text that ends too early gives the same error code as a bad value.
  auto broken = dispatch_text(engine(), Caller::page(), "app.reviews", R"({"app":1,)");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code(), "VALIDATION_FAILED");
}

TEST_F(ReviewMethods, TopicWordsWithControlCharactersAreRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the text after the NUL, which a plain literal would lose. The others are a
  // control character at the start of a word, DEL, and U+009F, which takes two bytes in UTF-8.
  for (std::string words : {"sync\0cloud"s, "\x01sync"s, "sync,\x7F"s, "sync,\u009F"s}) {
    auto refused = call("topic.add", {{"name", "Sync"}, {"words", words}});
    // The size is printed instead of the words, which hold unprintable characters.
    ASSERT_FALSE(refused) << words.size();
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED") << words.size();
    EXPECT_EQ(refused.error().detail, "words: a control character found in a word") << words.size();
  }
  // None of the refused calls left a topic behind.
  EXPECT_EQ(reviews(json::object())->at("topics"), json::array());
  // White space only separates words, whatever its kind.
  const json added = ok("topic.add", {{"name", "Sync"}, {"words", "\tcrash,\nphoto\r\n,\u0085"}});
  EXPECT_TRUE(added.contains("id"));
}

TEST_F(ReviewMethods, AddingATopicAgainRetagsAndKeepsItsId) {
  // The name is trimmed, so adding "Tools" below meets the same topic. The blank entries after
  // "tool" are passed over.
  const json added = ok("topic.add", {{"name", " Tools "}, {"words", "tool, ,"}});
  // A user's own topic is named in filters and answers by "own:" and its id.
  const std::string key = fmt::format("own:{}", added["id"].get<std::int64_t>());
  EXPECT_EQ(ids_of({{"topic", key}}), (Ids{4}));
  EXPECT_EQ(ok("topic.add", {{"name", "Tools"}, {"words", "CRASH,start"}}), added);
  // The new words replace the old ones: review 4 matched "tool" and has lost the tag, while 2 and
  // 6 match "crash".
  EXPECT_EQ(ids_of({{"topic", key}}), (Ids{2, 6}));
  EXPECT_EQ(reviews(json::object())->at("topics").dump(),
            fmt::format(R"([{{"count":2,"id":"{}","name":"Tools","own":true}}])", key));

  // A list of commas and blanks counts as no word, and a blank name as no name.
  for (json args :
       {json{{"name", "Tools"}, {"words", " , ,"}}, json{{"name", "  "}, {"words", "a"}}}) {
    auto refused = call("topic.add", args);
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error().message, "Give it a name and at least one word.");
  }
  EXPECT_EQ(ok("topic.delete", {{"id", added["id"]}}), nullptr);
  // A topic that is gone matches nothing; it is not ignored like an unknown key, which would give
  // all six reviews.
  EXPECT_EQ(ids_of({{"topic", key}}), (Ids{}));
  // Deleting an id that does not exist succeeds, so a repeated delete does no harm.
  EXPECT_EQ(ok("topic.delete", {{"id", 999}}), nullptr);
}

TEST_F(ReviewMethods, CountsTopicsPerApp) {
  const json added = ok("topic.add", {{"name", "Crashes"}, {"words", "crash"}});
  // The topic "x" does not exist, so the counts below would be 0 if the filter's topic were
  // applied.
  json counts = ok("topics", {{"apps", {1, 3}}, {"filter", {{"stars", {1}}, {"topic", "x"}}}});
  EXPECT_EQ(counts["lang"], "en");
  EXPECT_EQ(counts["hasTopics"], true);
  ASSERT_EQ(counts["apps"].size(), 2u);
  EXPECT_EQ(counts["apps"][0]["app"]["name"], "Photo Lab");
  EXPECT_EQ(counts["apps"][0]["read"], 6);  // stars and topic left out
  // Three reviews have one or two stars, but the filter allows only one star, which leaves 2 and
  // 6.
  EXPECT_EQ(counts["apps"][0]["low"], 2);   // stars kept
  EXPECT_EQ(counts["topics"][0]["id"], fmt::format("own:{}", added["id"].get<std::int64_t>()));
  EXPECT_EQ(counts["topics"][0]["count"], 2);
  // The counts of an app stand in the same order as the topics list, so index 0 is the topic
  // checked above.
  EXPECT_EQ(counts["apps"][0]["counts"][0], 2);

  // Without apps the topics are still listed with a count of 0: the built-in English ones and the
  // one added here.
  json none = ok("topics", {{"apps", json::array()}, {"filter", json::object()}});
  EXPECT_EQ(none["apps"], json::array());
  EXPECT_EQ(none["topics"].size(), core::topics_for("en")->size() + 1);
  for (const json& topic : none["topics"]) EXPECT_EQ(topic["count"], 0) << topic;

  // One unknown app refuses the whole call, although app 1 exists.
  auto missing = call("topics", {{"apps", {1, 99}}, {"filter", json::object()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");
  // The German review adds no language to this list.
  EXPECT_EQ(ok("topics.langs"), (json{"en"}));
}

TEST_F(ReviewMethods, ReadsReviewsOfAnAppStoreAppOnly) {
  // Events from before this point are dropped, so the checks below see only those of these calls.
  clear_events();
  // A Google Play app: nothing to queue, and no country needed.
  EXPECT_EQ(ok("app.readReviews", {{"app", 2}}), nullptr);
  EXPECT_EQ(jobs(), 0);
  EXPECT_EQ(ok("app.reviewsWaiting", {{"app", 2}}), 0);
  EXPECT_TRUE(event_types().empty());

  auto no_country = call("app.readReviews", {{"app", 1}});
  ASSERT_FALSE(no_country);
  EXPECT_TRUE(no_country.error().detail.value_or("").starts_with("country: "));
  // The country is checked before anything is queued; the check of jobs() after the loop confirms
  // it.
  for (std::string_view bad : {"xx", "US", "us/../de", "us?x=1", ""}) {
    auto refused = call("app.readReviews", {{"app", 1}, {"country", bad}});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED") << bad;
    EXPECT_EQ(refused.error().message, "That is not a country Quorvix knows.") << bad;
  }
  EXPECT_EQ(jobs(), 0);

  for (std::string_view country : {"us", "us", "de"}) {
    EXPECT_EQ(ok("app.readReviews", {{"app", 1}, {"country", country}}), nullptr);
  }
  // Three calls leave two jobs, because "us" was already waiting when it was asked again.
  EXPECT_EQ(ok("app.reviewsWaiting", {{"app", 1}}), 2);
  EXPECT_EQ(ok("app.reviewsWaiting", {{"app", 3}}), 0);
  // The job's key joins the app's store key and the country, so a second request for the same pair
  // can be recognised.
  auto job = db().read([](db::Connection& c) {
    return c.query_one<std::string, std::int64_t, std::optional<std::int64_t>>(
        "SELECT payload,priority,run_id FROM jobs WHERE key='reviews:111:us'");
  });
  ASSERT_TRUE(job);
  EXPECT_EQ(json::parse(std::get<0>(*job)), (json{{"country", "us"}, {"key", "111"}}));
  EXPECT_EQ(std::get<1>(*job), 0);
  // The job belongs to no run.
  EXPECT_EQ(std::get<2>(*job), std::nullopt);
  // The repeated call for "us" sends its event too, although it adds no job.
  EXPECT_EQ(event_types(), (std::vector<std::string>{"progress", "progress", "progress"}));

  for (std::string_view method : {"app.readReviews", "app.reviewsWaiting"}) {
    // The country is a valid one, so the refusal can only come from the app.
    auto missing = call(method, {{"app", 99}, {"country", "us"}});
    ASSERT_FALSE(missing) << method;
    EXPECT_EQ(missing.error().code(), "NOT_FOUND") << method;
  }
}

}  // namespace
}  // namespace quorvix::engine::api
