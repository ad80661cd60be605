/*
 * Checks how a product's starting keywords are put together from its name, its tagline and the
 * store's suggestions for the first of those words. The fake store looks up each typed term in a
 * map filled by the test and records what it was asked, so a test can compare both the resulting
 * list and the lookups that led to it. The map must be filled before the starters call, since the
 * lookups happen during it.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "db/library/pages.h"
#include "engine/research/research.h"
#include "engine/research/tests/research_fixture.h"
#include "stores/text.h"

namespace quorvix::engine::testing {
namespace {

using nlohmann::json;
using quorvix::testing::Response;

// The App Store answers each typed term with its own list; terms it does not know with none.
class Starters : public ResearchFixture {
 protected:
  // Replaces the fixed answer with one per term, recorded first, so a term without a list still
  // shows up in asked().
  void SetUp() override {
    ResearchFixture::SetUp();
    store_.on("GET", std::string(kHintsPath), [this](const quorvix::testing::SeenRequest& seen) {
      // Everything after the five characters of "term=" is taken as the term, so the handler
      // relies on term being the last parameter.
      const auto at = seen.target.find("term=");
      const std::string term = stores::form_decode(seen.target.substr(at + 5));
      // The handler and asked() share this lock, as requests are served while the test may be
      // reading.
      std::lock_guard lock(mutex_);
      asked_.push_back(term);
      auto found = lists_.find(term);
      return Response::text(
          hints_answer(found == lists_.end() ? std::vector<std::string>{} : found->second));
    });
  }

  // Returns a sorted copy, so tests compare which terms were asked and do not depend on the order
  // in which the requests arrived.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out = asked_;
    std::ranges::sort(out);
    return out;
  }

  std::mutex mutex_;
  // Keys must match the decoded term exactly; the engine asks in lower case, so a key with
  // capitals would find nothing.
  std::map<std::string, std::vector<std::string>> lists_;
  std::vector<std::string> asked_;
};

// The limit of six counts a start's suggestions before repeats are dropped: "habit" has seven, the
// first repeats the name, and five of the first six remain. The answer is then 3 name words plus
// 3, 5 and 1 suggestions, 12 in all.
TEST_F(Starters, NameWordsComeFirstThenSixSuggestionsOfEachOfTheFirstWords) {
  lists_["habit tracker"] = {"habit tracker app", "Habit Tracker Free", "habit tracker widget"};
  lists_["habit"] = {"Habit Tracker",  // already listed from the name
                     "habit app",     "habits",      "habit list",
                     "habit coach",   "habit daily", "habit seventh"};  // the seventh never enters
  lists_["tracker"] = {"tracker app"};
  // The call names no country, so the rows stored under "de" below can only come from the product.
  const std::int64_t id = product("Habit Tracker", std::nullopt, {"de"});

  json answer = ok("starters", {{"product", id}});
  const json expected = json::array({
      {{"from", "name"}, {"text", "habit tracker"}},
      {{"from", "name"}, {"text", "habit"}},
      {{"from", "name"}, {"text", "tracker"}},
      {{"from", "store"}, {"text", "habit tracker app"}},
      {{"from", "store"}, {"text", "Habit Tracker Free"}},
      {{"from", "store"}, {"text", "habit tracker widget"}},
      {{"from", "store"}, {"text", "habit app"}},
      {{"from", "store"}, {"text", "habits"}},
      {{"from", "store"}, {"text", "habit list"}},
      {{"from", "store"}, {"text", "habit coach"}},
      {{"from", "store"}, {"text", "habit daily"}},
      {{"from", "store"}, {"text", "tracker app"}},
  });
  EXPECT_EQ(answer, expected);
  // Three words, three lookups, all stored under the product's country.
  EXPECT_EQ(asked(), (std::vector<std::string>{"habit", "habit tracker", "tracker"}));
  EXPECT_EQ(text("SELECT count(*) FROM suggestions WHERE country='de'"), "3");
}

// "Alpha" stands in both the name and the tagline and has to keep the mark of the name. The four
// starts offer 4 x 6 = 24 suggestions and other terms get none, so at least 16 of the 40 entries
// come from the name and the tagline.
TEST_F(Starters, ATaglineWordOfTheNameIsMarkedNameAndTheListStopsAtForty) {
  const std::int64_t id = product("Alpha Bravo Charlie Delta Echo Foxtrot", std::nullopt, {"us"},
                                  "Golf Hotel India Juliet Kilo Lima Alpha");
  for (std::string start : {"alpha bravo", "alpha", "bravo charlie", "bravo"}) {
    for (int i = 1; i <= 6; ++i) lists_[start].push_back(fmt::format("{} pick {}", start, i));
  }
  json answer = ok("starters", {{"product", id}});
  ASSERT_EQ(answer.size(), 40u);
  for (const json& word : answer) {
    if (word["text"] == "alpha") {
      EXPECT_EQ(word["from"], "name");
    }
    if (word["text"] == "golf") {
      EXPECT_EQ(word["from"], "subtitle");
    }
  }
  // Equal sizes mean that no two entries share a normalized form, even where their spelling
  // differs.
  std::set<std::string> norms;
  for (const json& word : answer) norms.insert(core::keyword_norm(word["text"].get<std::string>()));
  EXPECT_EQ(norms.size(), answer.size());
  EXPECT_EQ(asked().size(), 4u);
}

// Three names compete: the product's "Habit Tracker", the app's "Old Name" and the stored page's
// "Sleep Cycle: Smart Alarm". The page's name must win, so the first entry is "sleep cycle" and
// "habit" does not appear.
TEST_F(Starters, UsesTheStoredPageAndTheSettingsCountryAndGoesOnWhenThePageCannotBeRead) {
  const std::int64_t app_id = app("123", "Old Name");
  core::AppInfo info;
  info.key = "123";
  info.name = "Sleep Cycle: Smart Alarm";
  auto saved = db::save_page(db(), "us", info, nullptr, now_);
  ASSERT_TRUE(saved) << saved.error().text;
  // The empty country list is what makes the call fall back on the settings.
  const std::int64_t id = product("Habit Tracker", app_id, {});

  json answer = ok("starters", {{"product", id}});
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0], json({{"from", "name"}, {"text", "sleep cycle"}}));
  for (const json& word : answer) EXPECT_NE(word["text"], "habit");
  // No country of its own: the settings' "us"; the page read failed (nothing served it).
  EXPECT_EQ(text("SELECT group_concat(DISTINCT country) FROM suggestions"), "us");
}

// The first spelling and its origin stay: "  HABIT " is dropped because it normalizes like
// "Habit", while "habits" is a different word and enters.
TEST(PushUniqueWord, LeavesOutEmptyTextsAndRepeatedNorms) {
  std::vector<StartWord> list;
  push_unique_word(list, "Habit", "name");
  push_unique_word(list, "", "store");
  push_unique_word(list, "  HABIT ", "store");
  push_unique_word(list, "habits", "store");
  EXPECT_EQ(list, (std::vector<StartWord>{{"Habit", "name"}, {"habits", "store"}}));
}

}  // namespace
}  // namespace quorvix::engine::testing
