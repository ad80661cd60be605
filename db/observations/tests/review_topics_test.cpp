/*
 * Tests topics that users define by a name and a comma-separated list of words, and the marks they
 * leave on reviews already stored. Saving a topic cleans the name and words, turns the words into
 * search queries and marks the matching reviews; saving under the same name replaces those marks.
 * Tests read the marks back through the topic's key, which is built from the id that saving
 * returns. The fixture's nine reviews are worded so that each matching rule picks a different set
 * of ids.
 */
#include "db/observations/review_topics.h"

#include <gtest/gtest.h>

#include "db/observations/tests/review_fixture.h"

namespace quorvix::db {
namespace {

using testing::count_of;
using testing::marked;
using Ids = std::vector<std::int64_t>;

class OwnTopics : public ::testing::Test {
 protected:
  void SetUp() override {
    // Apps go in before reviews, as the reviews belong to app 1 by default.
    t.exec(testing::kReviewApps);
    testing::add_reviews(t, {
                                {.id = 1, .title = "SYNCING broke", .body = "sad"},
                                {.id = 2, .title = "Fine", .body = "my iCloud data vanished"},
                                {.id = 3, .title = "Backups", .body = "are great"},
                                {.id = 4, .title = "S\u00fdnc", .body = "with accents"},
                                {.id = 5, .title = "Restore", .body = "failed twice"},
                                {.id = 6, .title = "Dark modes", .body = "please add a dark mode"},
                                {.id = 7, .title = "Wi fi", .body = "drops"},
                                {.id = 8, .title = "Nothing", .body = "here"},
                                {.id = 9, .title = "Mode", .body = "dark"},
                            });
  }
  quorvix::testing::TestDb t;
};

TEST_F(OwnTopics, SaveMarksStoredReviewsAndSavingAgainReplacesTheMarks) {
  // Blanks around the name and words are trimmed, empty pieces between commas dropped and words
  // put in lower case; the name keeps its case.
  auto id = save_own_topic(t.db(), "  Sync \t", "Sync, iCloud ,, backup");
  ASSERT_TRUE(id) << debug_text(id.error());
  const std::string key = own_topic_key(*id);
  EXPECT_EQ(key, "own:" + std::to_string(*id));
  EXPECT_EQ(count_of(t,
                     "SELECT count(*) FROM own_topics WHERE name='Sync' AND "
                     "words='sync,icloud,backup'"),
            1);
  // Prefixes, any case, with or without diacritics.
  EXPECT_EQ(marked(t, key), (Ids{1, 2, 3, 4}));

  // The same name after trimming means the same topic: the id stays, and the old marks go along
  // with the old words.
  auto again = save_own_topic(t.db(), "Sync", "restore");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(marked(t, key), (Ids{5}));

  // Names differ by case: a second topic.
  auto lower = save_own_topic(t.db(), "sync", "sync");
  ASSERT_TRUE(lower);
  EXPECT_NE(*lower, *id);

  auto topics = t->read(list_own_topics);
  ASSERT_TRUE(topics);
  EXPECT_EQ(*topics,
            (std::vector<OwnTopic>{{*id, "Sync", {"restore"}}, {*lower, "sync", {"sync"}}}));
}

TEST_F(OwnTopics, WordsOfSeveralWordsMatchThoseWordsInARow) {
  auto dark = save_own_topic(t.db(), "Dark", "Dark Mode");
  ASSERT_TRUE(dark);
  // Only the last word of the phrase may be longer than written, so "Dark modes" would match as
  // well.
  EXPECT_EQ(marked(t, own_topic_key(*dark)), (Ids{6}));  // not 9: "mode dark"
  auto wifi = save_own_topic(t.db(), "Wifi", "wi-fi");
  // The hyphen separates words, so "wi-fi" is searched as "wi" followed by "fi" and finds "Wi fi".
  ASSERT_TRUE(wifi);
  EXPECT_EQ(marked(t, own_topic_key(*wifi)), (Ids{7}));
}

TEST_F(OwnTopics, RefusesAnEmptyNameOrNoWordsAndWritesNothing) {
  struct Case {
    // A blank name or a list with nothing between its commas is refused. The last case is an
    // ideographic space, which counts as blank too.
    std::string_view name, words;
  } cases[] = {{"   ", "sync"}, {"", "sync"}, {"Sync", ",, ,  ,"}, {"Sync", ""}, {"\u3000", "a"}};
  for (auto [name, words] : cases) {
    auto id = save_own_topic(t.db(), name, words);
    ASSERT_FALSE(id) << name << "|" << words;
    EXPECT_EQ(id.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(id.error().text, "Give it a name and at least one word.");
  }
  EXPECT_EQ(count_of(t, "SELECT count(*) FROM own_topics"), 0);
}

TEST_F(OwnTopics, WordsOfPunctuationOnlyMatchNothingAndBreakNoQuery) {
  // Punctuation counts as a word when the topic is checked, so the save succeeds, but nothing in
  // it can be searched for.
  auto odd = save_own_topic(t.db(), "Odd", "\"\", --, !!");
  ASSERT_TRUE(odd) << debug_text(odd.error());
  EXPECT_TRUE(marked(t, own_topic_key(*odd)).empty());
  // Quote marks are taken out of a word, not treated as breaks, so this becomes "restore" and
  // finds review 5.
  auto quoted = save_own_topic(t.db(), "Quoted", "\"rest\"ore, ???");
  ASSERT_TRUE(quoted) << debug_text(quoted.error());
  EXPECT_EQ(marked(t, own_topic_key(*quoted)), (Ids{5}));
}

TEST(OwnTopicQuery, QuotesEachWordAsAPrefixPhraseAHundredAQuery) {
  std::vector<std::string> many;
  for (int i = 0; i < 250; ++i) many.push_back("w" + std::to_string(i));
  auto joined = [&](int from, int to) {
    // Builds the expected text, such as "w0"* OR "w1"* for the range 0 to 2.
    std::string out;
    for (int i = from; i < to; ++i)
      out += (i > from ? " OR \"w" : "\"w") + std::to_string(i) + "\"*";
    return out;
  };
  // Words without a letter or digit are left out, and if none remain there is no query at all, not
  // an empty one. The 250 words split into 100, 100 and 50.
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> queries;
  } cases[] = {
      {{"sync", "icloud"}, {"\"sync\"* OR \"icloud\"*"}},
      {{"dark mode"}, {"\"dark mode\"*"}},
      {{"a\"b", "\"\"", "--", "_"}, {"\"ab\"*"}},
      {{"!!"}, {}},
      {{}, {}},
      {many, {joined(0, 100), joined(100, 200), joined(200, 250)}},
  };
  for (const Case& c : cases) EXPECT_EQ(own_topic_queries(c.words), c.queries);
}

// A topic of more words than one query takes: a review that matches words of two of its
// queries is marked once, when the topic is saved and when the review comes later.
TEST_F(OwnTopics, ManyWordsMarkEachReviewOnce) {
  // More than two queries' worth of filler separates "vanished" at the front from "sync,icloud" at
  // the end, so they land in different queries. Review 2 has both "iCloud" and "vanished" and is
  // the one that could be marked twice.
  std::string words;
  for (int i = 0; i < 2 * static_cast<int>(kOwnTopicTerms) + 10; ++i) {
    words += "filler" + std::to_string(i) + ",";
  }
  words += "sync,icloud";
  auto id = save_own_topic(t.db(), "Many", "vanished," + words);
  ASSERT_TRUE(id) << debug_text(id.error());
  EXPECT_EQ(marked(t, own_topic_key(*id)), (Ids{1, 2, 4}));
  testing::add_reviews(t, {{.id = 10, .title = "Sync and iCloud", .body = "vanished"}});
  EXPECT_EQ(marked(t, own_topic_key(*id)), (Ids{1, 2, 4}));  // rows added by hand: unmarked
  // Saving again searches the stored reviews afresh, which is how review 10 gets its mark.
  auto again = save_own_topic(t.db(), "Many", words + ",vanished");
  ASSERT_TRUE(again) << debug_text(again.error());
  EXPECT_EQ(marked(t, own_topic_key(*id)), (Ids{1, 2, 4, 10}));
}

TEST_F(OwnTopics, DeleteRemovesTheMarksAndSucceedsTwice) {
  auto id = save_own_topic(t.db(), "Sync", "sync");
  ASSERT_TRUE(id);
  auto keep = save_own_topic(t.db(), "Other", "here");
  ASSERT_TRUE(keep);
  ASSERT_EQ(marked(t, own_topic_key(*id)), (Ids{1, 4}));
  ASSERT_TRUE(delete_own_topic(t.db(), *id));
  // Deleting a topic that is already gone is not an error.
  ASSERT_TRUE(delete_own_topic(t.db(), *id));
  EXPECT_TRUE(marked(t, own_topic_key(*id)).empty());
  // The other topic's mark must survive, so the delete has to go by the topic's own key.
  EXPECT_EQ(marked(t, own_topic_key(*keep)), (Ids{8}));
  EXPECT_EQ(count_of(t, "SELECT count(*) FROM own_topics"), 1);
}

}  // namespace
}  // namespace quorvix::db
