#include "core/topics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "embedded/topics_json.h"

namespace quorvix::core {
namespace {

using Ids = std::vector<std::string>;

TEST(Topics, ListsTheNineEnglishTopicsInOrder) {
  EXPECT_EQ(embedded::topics_json.size(), 1711u);
  const std::vector<Topic>* en = topics_for("en");
  ASSERT_NE(en, nullptr);
  Ids ids;
  for (const Topic& t : *en) ids.push_back(t.id);
  EXPECT_EQ(ids, (Ids{"price_and_subscription", "crashes_and_bugs", "lost_data_and_sync", "widgets",
                      "reminders", "ads", "hard_to_use", "support", "updates"}));
  EXPECT_EQ(en->front().label, "Price and subscription");
  for (std::string_view lang : {"EN", "en-GB", "de", ""}) EXPECT_EQ(topics_for(lang), nullptr);
}

TEST(Topics, ClassifiesTitleAndBodyAsOneText) {
  struct Case {
    std::string_view lang, title, body;
    Ids ids;
  } cases[] = {
      {"en",
       "Great app",
       "But it keeps crashing since the update",
       {"crashes_and_bugs", "updates"}},
      {"en", "Too many ADS", "", {"ads"}},
      {"en", "", "pop-ups everywhere", {"ads"}},
      {"en", "", "Way too expensive", {"price_and_subscription"}},
      {"en", "", "It won't open", {"crashes_and_bugs"}},
      {"en", "", "it wont open", {"crashes_and_bugs"}},
      {"en", "I will not pay", "for this", {"price_and_subscription"}},
      {"en", "", "Costs $5 a month", {"price_and_subscription"}},
      {"en", "SYNC LOST", "", {"lost_data_and_sync"}},
      {"en",
       "Lovely",
       "Support team answered; widgets and reminders work",
       {"widgets", "reminders", "support"}},
      {"en", "", "leads to roads", {}},  // "ads" only as a word
      {"en", "", "unsubscribed", {}},    // \b before the word
      {"en", "", "lovely and calm", {}},
      {"de", "Too many ADS", "crash", {}},
      {"EN", "Too many ADS", "crash", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_review(c.lang, c.title, c.body), c.ids) << c.title << " | " << c.body;
  }
}

TEST(Topics, MatchesWordsAsUnicodeDefinesThem) {
  // \b and \w see letters beyond ASCII: "adsé" is one word, so no "ads" word.
  EXPECT_EQ(classify_review("en", "", "adsé"), Ids{});
  EXPECT_EQ(classify_review("en", "", "crashé"), Ids{"crashes_and_bugs"});
  EXPECT_EQ(classify_review("en", "", "It won\u2019t open"), Ids{"crashes_and_bugs"});
  EXPECT_EQ(classify_review("en", "bad \xFF bytes", "crash"), Ids{"crashes_and_bugs"});
}

// The table is built once, on first use. The race for that first use needs a process in which
// nothing has used it yet: the "threadsafe" style runs the statement in a newly started copy
// of this program.
TEST(Topics, SharedAcrossThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 16;
        std::latch start(kThreads);
        std::atomic<int> right = 0;
        {
          std::vector<std::jthread> threads;
          for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&] {
              start.arrive_and_wait();
              const std::vector<Topic>* en = topics_for("en");
              if (classify_review("en", "Crash", "no response from support") ==
                      Ids{"crashes_and_bugs", "support"} &&
                  en != nullptr && en->size() == 9) {
                ++right;
              }
            });
          }
        }
        std::exit(right == kThreads ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Topics, RefusesDocumentsAndPatternsThatDoNotRead) {
  struct Case {
    std::string_view doc;
    TopicsErrorKind kind;
  } cases[] = {
      {R"({"version":1,"languages":)", TopicsErrorKind::Document},
      {R"({"version":1})", TopicsErrorKind::Document},
      {R"({"languages":{"en":[{"id":"a","label":"A"}]}})", TopicsErrorKind::Document},
      {R"({"languages":{"en":[{"id":"a","label":"A","pattern":"(unclosed"}]}})",
       TopicsErrorKind::Pattern},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_topics(c.doc);
    ASSERT_FALSE(parsed.has_value()) << c.doc;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.doc;
    EXPECT_FALSE(parsed.error().text.empty());
  }
  const auto ok = parse_topics(R"({"version":2,"extra":0,"languages":{"fr":[
      {"id":"pub","label":"Pub","pattern":"\\bpubs?\\b"}]}})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->at("fr").at(0).matches("trop de pubs"));
  EXPECT_FALSE(ok->at("fr").at(0).matches("publique"));
}

}  // namespace
}  // namespace quorvix::core
