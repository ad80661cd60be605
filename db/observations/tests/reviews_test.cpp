/*
 * Tests saving store reviews, along with the JSON form, language guess and date reading that go
 * with them. A save keeps each key once per app, marks new reviews with built-in and user-defined
 * topics, and hands back how many were added and which of those have low stars. Several tests save
 * a user's topic before or after the reviews, because marking happens in both places and has to
 * give the same answer. The helpers fill in a store review with defaults, so a case shows only
 * what matters to it.
 */
#include "db/observations/reviews.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/observations/review_topics.h"
#include "db/observations/tests/review_fixture.h"

namespace quorvix::db {
namespace {

using testing::count_of;
using testing::marked;

// This is 2023-11-14T22:13:20Z, which makes the default review date below two hours old.
constexpr std::int64_t kNow = 1'700'000'000;

// The argument order differs from the field order of StoreReview, where stars come last; the 3
// before them is the vote count.
StoreReview review(std::string_view key, std::uint8_t stars, std::string_view title,
                   std::string_view body = "", std::string_view at = "2023-11-14T20:13:20Z") {
  return StoreReview{
      std::string(key), std::string(title), std::string(body), std::string(at), "2.1", 3, stars};
}

class SaveReviews : public ::testing::Test {
 protected:
  void SetUp() override { t.exec(testing::kReviewApps); }
  DbResult<SavedReviews> save(std::string_view country, const std::vector<StoreReview>& list,
                              std::int64_t app = 1) {
    return save_reviews(t.db(), app, country, list, kNow);
  }
  quorvix::testing::TestDb t;
};

TEST_F(SaveReviews, StoresEachKeyOnceForTheAppAcrossCountries) {
  // An empty list stores nothing, so the next save for this country still counts as the first.
  auto empty_first = save("us", {});
  ASSERT_TRUE(empty_first);
  EXPECT_TRUE(empty_first->first);
  EXPECT_EQ(empty_first->added, 0u);

  // The key "a" comes twice in one list. The first copy wins, so the one-star "Again" is neither
  // added nor reported as low.
  auto us = save("us", {review("a", 5, "Great"), review("b", 1, "Awful"), review("a", 1, "Again")});
  ASSERT_TRUE(us) << debug_text(us.error());
  EXPECT_TRUE(us->first);
  EXPECT_EQ(us->added, 2u);
  ASSERT_EQ(us->low_reviews.size(), 1u);
  EXPECT_EQ(us->low_reviews[0].title, "Awful");

  // "b" is already stored from the us list, so only "c" is new here, and the stored row keeps its
  // country and title.
  auto de = save("de", {review("b", 1, "Schlecht"), review("c", 2, "Naja")});
  ASSERT_TRUE(de);
  EXPECT_TRUE(de->first);  // nothing was stored in Germany before
  EXPECT_EQ(de->added, 1u);
  ASSERT_EQ(de->low_reviews.size(), 1u);
  EXPECT_EQ(de->low_reviews[0].title, "Naja");
  EXPECT_EQ(count_of(t,
                     "SELECT count(*) FROM reviews WHERE key='b' AND country='us' AND "
                     "title='Awful'"),
            1);

  // Low reviews are reported only when they are added, so a repeated save brings none back.
  auto repeat = save("us", {review("a", 5, "Great"), review("b", 1, "Awful")});
  ASSERT_TRUE(repeat);
  EXPECT_FALSE(repeat->first);
  EXPECT_EQ(repeat->added, 0u);
  EXPECT_TRUE(repeat->low_reviews.empty());

  // The same key of another app is another review.
  auto other = save("us", {review("a", 4, "Other app")}, 3);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->added, 1u);

  // Counts go by app and country: the review of app 3 is not in the 2, and "b" counts for us
  // alone.
  EXPECT_EQ(review_count(t.db(), 1, "us"), 2);
  EXPECT_EQ(review_count(t.db(), 1, "de"), 1);
  EXPECT_EQ(review_count(t.db(), 1, "fr"), 0);
}

TEST_F(SaveReviews, ReadsLowReviewsBackWithTheirTopicsAndFreshness) {
  // The topic exists before the reviews arrive, so its mark has to be made by the save itself.
  auto sync = save_own_topic(t.db(), "Sync", "sync");
  ASSERT_TRUE(sync);
  auto saved = save("us", {
                              review("fresh", 1, "App keeps crashing", "sync is gone",
                                     "2023-11-14T21:13:20+00:00"),                  // an hour ago
                              review("old", 2, "Meh", "", "2023-11-10T22:13:20Z"),  // four days
                              review("undated", 1, "Bad", "", "yesterday"),
                              review("happy", 5, "Crash free", "sync works"),
                          });
  ASSERT_TRUE(saved) << debug_text(saved.error());
  // One and two stars are low; the five-star review is stored and counted in added, but not handed
  // back.
  ASSERT_EQ(saved->low_reviews.size(), 3u);
  const Review& fresh = saved->low_reviews[0];
  EXPECT_EQ(fresh.app_id, 1);
  EXPECT_EQ(fresh.country, "us");
  EXPECT_EQ(fresh.stars, 1);
  EXPECT_EQ(fresh.body, "sync is gone");
  EXPECT_EQ(fresh.version, "2.1");
  // 21:13:20 with a zero offset is one hour before kNow.
  EXPECT_EQ(fresh.at, kNow - 3600);
  EXPECT_EQ(fresh.lang, "en");
  // Sorted in a copy, so the check does not depend on the order in which topics are listed.
  std::vector<std::string> topics = fresh.topics;
  std::ranges::sort(topics);
  EXPECT_EQ(topics, (std::vector<std::string>{"crashes_and_bugs", "lost_data_and_sync",
                                              own_topic_key(*sync)}));
  EXPECT_TRUE(fresh.is_new);
  // Four days is too old to be new, and an unreadable date, stored as 0, is never new.
  EXPECT_FALSE(saved->low_reviews[1].is_new);
  EXPECT_EQ(saved->low_reviews[2].at, 0);  // the date was not RFC 3339; still stored
  EXPECT_FALSE(saved->low_reviews[2].is_new);
  EXPECT_TRUE(saved->low_reviews[2].topics.empty());
  EXPECT_EQ(saved->added, 4u);
  EXPECT_EQ(count_of(t, "SELECT votes FROM reviews WHERE key='happy'"), 3);
  // seen_at is the time of the save, not the date of the review.
  EXPECT_EQ(count_of(t, "SELECT seen_at FROM reviews WHERE key='happy'"), kNow);
}

// The same kinds of text are stored once before the topics and once after, so marking on topic
// save and marking on review save can be compared. Hyphens, accents and word beginnings must
// behave alike in both.
TEST_F(SaveReviews, OwnTopicsMarkNewReviewsAsTheyMarkStoredOnes) {
  save("us", {review("before-wifi", 4, "Wi fi drops"), review("before-cafe", 4, "Caf\u00e9 mode")});
  auto wifi = save_own_topic(t.db(), "Wifi", "wi-fi");
  auto cafe = save_own_topic(t.db(), "Cafe", "cafe");
  auto crash = save_own_topic(t.db(), "Crash", "crash");
  // A topic with nothing to search for must not make later review saves fail.
  auto odd = save_own_topic(t.db(), "Odd", "!!, --");
  ASSERT_TRUE(wifi && cafe && crash && odd);
  auto saved =
      save("us", {review("after-wifi", 4, "Wi-fi drops"), review("after-cafe", 4, "Caf\u00e9 mode"),
                  review("crashed", 1, "Crashed twice")});
  ASSERT_TRUE(saved) << debug_text(saved.error());
  // Reviews 1 and 2 were stored before the topics, 3 to 5 after.
  EXPECT_EQ(marked(t, own_topic_key(*wifi)), (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(marked(t, own_topic_key(*cafe)), (std::vector<std::int64_t>{2, 4}));
  EXPECT_EQ(marked(t, own_topic_key(*crash)), (std::vector<std::int64_t>{5}));
  EXPECT_TRUE(marked(t, own_topic_key(*odd)).empty());
}

TEST_F(SaveReviews, AReviewMatchingSeveralQueriesOfATopicIsMarkedOnce) {
  // "sync" and "icloud" stand at opposite ends of more words than one query takes, so this review
  // matches two queries of one topic.
  std::string words = "sync";
  for (std::size_t i = 0; i < 2 * kOwnTopicTerms; ++i) words += ",filler" + std::to_string(i);
  auto many = save_own_topic(t.db(), "Many", words + ",icloud");
  ASSERT_TRUE(many);
  auto saved = save("us", {review("both", 4, "Sync lost", "iCloud too")});
  ASSERT_TRUE(saved) << debug_text(saved.error());
  EXPECT_EQ(marked(t, own_topic_key(*many)), (std::vector<std::int64_t>{1}));
}

TEST_F(SaveReviews, OwnTopicsMarkNewReviewsThatGotLowerIds) {
  // With the largest id taken, new rows get ids below the stored ones.
  t.exec(
      "INSERT INTO reviews (id,app_id,country,key,stars,title,body,at,lang,seen_at) VALUES "
      "(9223372036854775807,1,'us','last',5,'crash','',0,'en',0)");
  auto crash = save_own_topic(t.db(), "Crash", "crash");
  ASSERT_TRUE(crash);
  // New rows cannot be recognised by an id above the largest one stored before; marking that
  // relied on this would miss both of these.
  auto saved = save("us", {review("a", 1, "Crashes daily"), review("b", 5, "Lovely")});
  ASSERT_TRUE(saved) << debug_text(saved.error());
  ASSERT_EQ(saved->low_reviews.size(), 1u);
  const std::int64_t id = saved->low_reviews[0].id;
  EXPECT_LT(id, std::numeric_limits<std::int64_t>::max());
  // Marks are read in id order, so the new review comes before the one holding the largest id,
  // which was marked when the topic was saved.
  EXPECT_EQ(marked(t, own_topic_key(*crash)),
            (std::vector<std::int64_t>{id, std::numeric_limits<std::int64_t>::max()}));
  EXPECT_EQ(saved->low_reviews[0].topics.size(), 2u);  // crashes_and_bugs and the own topic
}

TEST_F(SaveReviews, AFailedSaveLeavesNothingStored) {
  auto saved = save("us", {review("a", 1, "Fine")}, 99);  // no such app
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, DbErrorKind::Sql);
  // The app is checked by the database as the rows are written, so the failure must also leave no
  // row behind.
  EXPECT_EQ(count_of(t, "SELECT count(*) FROM reviews"), 0);
}

TEST(ReviewJson, WritesTheKeysInOrder) {
  // ordered_json keeps keys in the order they are written, where plain nlohmann::json would sort
  // them. A missing version is written as null and not left out.
  Review review{7, 1, "us", 2, "Meh", "ok", std::nullopt, 99, "en", {"ads", "own:3"}, true};
  EXPECT_EQ(nlohmann::ordered_json(review).dump(),
            R"({"id":7,"appId":1,"country":"us","stars":2,"title":"Meh","body":"ok",)"
            R"("version":null,"at":99,"lang":"en","topics":["ads","own:3"],"isNew":true})");
}

TEST(ReviewLanguage, GuessesFromMarkerWords) {
  // Marker words are counted over title and body together, and repeats count, so "para para"
  // scores two. With too little evidence the country's language stands: a lone "the" in de stays
  // de, and "good" in jp gives ja. The two long German texts differ by a single "sind", which is
  // enough to tip the answer from de to en. Country codes work in either case.
  struct Case {
    std::string_view country, title, body, lang;
  } cases[] = {
      {"us", "La app es muy buena para mi", "", "es"},
      {"us", "para para", "", "pt"},   // a tie goes to pt
      {"us", "Que bonito", "", "en"},  // one marker is not enough
      {"us", "\u3053\u306e\u30a2\u30d7\u30ea\u304c\u5927\u597d\u304d", "", "other"},
      {"us", "\ud55c\uad6d\uc5b4", "123", "other"},
      {"us", "\uff11\uff12\uff13", "", "en"},  // full-width digits are not letters
      {"us", "", "", "en"},
      {"us", "\u00e9 muito bom", "", "pt"},
      {"us", "C'est pas mal", "und ist gut", "fr"},  // fr 2, de 2: fr before de
      {"us", "Die App", "ist sehr gut", "de"},
      {"zz", "Das ist sehr gut", "", "de"},  // an unknown country reads as English
      {"de", "this app is great", "and i love it", "en"},
      {"de", "Die Farben sind sch\u00f6n und the Men\u00fcs sind sehr gut and", "", "de"},
      {"de", "Die Farben sind sch\u00f6n und the Men\u00fcs sehr gut and", "", "en"},
      {"de", "the", "", "de"},
      {"DE", "Sehr gut", "", "de"},
      {"fr", "je", "", "fr"},
      {"jp", "good", "", "ja"},
  };
  for (auto [country, title, body, lang] : cases) {
    EXPECT_EQ(review_language(country, title, body), lang) << country << " " << title;
  }
}

// The offset is subtracted to reach UTC: 15:13:20-07:00 and 00:13:20+02:00 on the next day are
// both 22:13:20Z. Fractions of a second are dropped, and a small t or z is accepted. A space for
// the T, a missing offset, an offset without its colon, hour 24, a day not in the calendar or
// trailing text gives no value.
TEST(Rfc3339, ReadsDateTimesWithOffsets) {
  struct Case {
    std::string_view text;
    // Empty means unreadable. A number could not stand for that, since 0 and -1 are real times
    // around the start of 1970.
    std::optional<std::int64_t> secs;
  } cases[] = {
      {"2023-11-14T22:13:20Z", 1'700'000'000},
      {"2023-11-14t22:13:20.123z", 1'700'000'000},
      {"2023-11-14T15:13:20-07:00", 1'700'000'000},
      {"2023-11-15T00:13:20+02:00", 1'700'000'000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-29T00:00:00Z", 1'709'164'800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2023-11-14 22:13:20Z", std::nullopt},
      {"2023-11-14T22:13:20", std::nullopt},
      {"2023-11-14T24:00:00Z", std::nullopt},
      {"2023-11-14T22:13:20+0200", std::nullopt},
      {"2023-11-14", std::nullopt},
      {"2023-11-14T22:13:20Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [text, secs] : cases) EXPECT_EQ(rfc3339_seconds(text), secs) << text;
}

}  // namespace
}  // namespace quorvix::db
