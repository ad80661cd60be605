/*
 * Checks how suggestion lists are written as JSON, saved and read back. A save goes to two tables:
 * suggestions keeps the newest list for a country and start, and suggest_days keeps one list per
 * day. The tests write through save_suggestions or with plain SQL, then compare the stored text
 * with what the three readers return. Times are passed in as arguments, so ages are exact to the
 * second.
 */
#include "db/observations/suggestions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
using List = std::vector<std::string>;

TEST(JsonStringList, EscapesOnlyWhatJsonNeeds) {
  struct Case {
    List in;
    std::string_view out;
  } cases[] = {
      {{}, "[]"},
      {{""}, R"([""])"},
      {{"a\"b", "c\\d", "e\tf"}, R"(["a\"b","c\\d","e\tf"])"},
      {{"\b\f\n\r"}, R"(["\b\f\n\r"])"},
      {{std::string("\x01\x1f\x00", 3)}, R"(["\u0001\u001f\u0000"])"},
      {{"\x7f", "café", "日本語", "/"}, "[\"\x7f\",\"café\",\"日本語\",\"/\"]"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string_list(c.in), c.out) << c.out;
}

class SuggestionsTest : public ::testing::Test {
 protected:
  void save(std::string_view start, const List& list, std::int64_t now = kNow,
            std::string_view country = "us") {
    auto saved = save_suggestions(t_.db(), country, start, list, now);
    // ASSERT_TRUE can only be used in a function returning void, and it leaves this helper, not
    // the test that called it.
    ASSERT_TRUE(saved) << debug_text(saved.error());
  }
  std::int64_t scalar(const std::string& sql) {
    // A failed read gives -1, and text gives "?", so it shows up as a mismatch in the calling
    // check.
    return t_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }
  std::string text(const std::string& sql) {
    return t_->read([&](Connection& c) { return c.query_one<std::string>(sql); }).value_or("?");
  }
  testing::TestDb t_;
};

TEST_F(SuggestionsTest, ReadsBackWhatWasSaved) {
  const List list = {"say \"hi\"", "back\\slash", "tab\there", "über"};
  save("sa", list);
  EXPECT_EQ(text("SELECT list FROM suggestions"),
            R"(["say \"hi\"","back\\slash","tab\there","über"])");
  EXPECT_EQ(text("SELECT list FROM suggest_days"), text("SELECT list FROM suggestions"));
  // The list is 59 seconds old and the limit is 60, so it is still fresh.
  EXPECT_EQ(fresh_suggestions(t_.db(), "us", "sa", 60, kNow + 59).value(), list);
  EXPECT_EQ(suggestions_of(t_.db(), "us", "sa").value(), (SavedSuggestions{kNow, list}));

  // An empty list is a list, not nothing.
  save("zz", {});
  EXPECT_EQ(text("SELECT list FROM suggestions WHERE start='zz'"), "[]");
  EXPECT_EQ(text("SELECT list FROM suggest_days WHERE start='zz'"), "[]");
  EXPECT_EQ(fresh_suggestions(t_.db(), "us", "zz", 60, kNow).value(), List{});
  EXPECT_EQ(suggestions_of(t_.db(), "us", "zz").value(), (SavedSuggestions{kNow, {}}));
  // Nothing saved is nullopt, which callers can tell from a saved empty list. The country is part
  // of the lookup, so "sa" saved for us is not found for de.
  EXPECT_EQ(suggestions_of(t_.db(), "us", "none").value(), std::nullopt);
  EXPECT_EQ(suggestions_of(t_.db(), "de", "sa").value(), std::nullopt);
}

// The age must be strictly below the maximum: 59 seconds passes a limit of 60, and 60 does not. A
// maximum of 0 therefore finds nothing, even in the second of the save.
TEST_F(SuggestionsTest, FreshMeansYoungerThanTheMaximumAge) {
  save("sa", {"a"});
  struct Case {
    std::int64_t max_age, now;
    bool found;
  } cases[] = {{0, kNow, false},
               {0, kNow + 1, false},
               {60, kNow + 60, false},
               {60, kNow + 59, true},
               {86'400, kNow + 3600, true}};
  for (const Case& c : cases) {
    auto fresh = fresh_suggestions(t_.db(), "us", "sa", c.max_age, c.now);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->has_value(), c.found) << c.max_age << " " << c.now - kNow;
  }
}

TEST_F(SuggestionsTest, KeepsTheLastListOfEachDay) {
  // Two saves within the same local day, one a day later.
  const std::int64_t later = kNow + 1;
  save("sa", {"first"}, kNow);
  save("sa", {"second"}, later);
  // The second save overwrites the day's list instead of adding a row.
  EXPECT_EQ(scalar("SELECT count(*) FROM suggest_days"), 1);
  EXPECT_EQ(text("SELECT list FROM suggest_days"), R"(["second"])");
  EXPECT_EQ(scalar("SELECT at FROM suggestions"), later);

  save("sa", {"third"}, kNow + 86'400);
  // A new day adds a row to suggest_days, while suggestions still has its single row for this
  // start.
  EXPECT_EQ(scalar("SELECT count(*) FROM suggest_days"), 2);
  EXPECT_EQ(scalar("SELECT count(*) FROM suggestions"), 1);
  EXPECT_EQ(
      scalar(fmt::format("SELECT count(*) FROM suggest_days WHERE day={}", day_of(kNow + 86'400))),
      1);
}

TEST_F(SuggestionsTest, RecentListsAreTheNewest400) {
  // This makes 401 lists for us, each a second newer than the last, so s0 is the one beyond the
  // limit of 400.
  for (int i = 0; i < 401; ++i) save(fmt::format("s{}", i), {fmt::format("v{}", i)}, kNow + i);
  // The newest row of all belongs to another country and must neither appear nor use up a place.
  save("other", {"x"}, kNow + 1000, "de");
  auto recent = recent_suggestions(t_.db(), "us");
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 400u);
  EXPECT_EQ(recent->front(), (std::pair<std::string, List>{"s400", {"v400"}}));
  EXPECT_EQ(recent->back(), (std::pair<std::string, List>{"s1", {"v1"}}));
  EXPECT_EQ(recent_suggestions(t_.db(), "fr").value().size(), 0u);
}

TEST_F(SuggestionsTest, AStoredListThatIsNotAListOfStringsIsAJsonError) {
  for (std::string_view bad : {R"("a")", R"(["a",1])", "[", "{}"}) {
    // Clears the rows of the previous pass, which used the same country and starts.
    t_.exec("DELETE FROM suggestions");
    t_.exec(fmt::format("INSERT INTO suggestions VALUES ('us','sa',{},'{}'),('us','ok',{},'[]')",
                        kNow, bad, kNow - 1));
    auto fresh = fresh_suggestions(t_.db(), "us", "sa", 60, kNow);
    ASSERT_FALSE(fresh) << bad;
    EXPECT_EQ(fresh.error().kind, DbErrorKind::Json);
    auto of = suggestions_of(t_.db(), "us", "sa");
    ASSERT_FALSE(of) << bad;
    EXPECT_EQ(of.error().kind, DbErrorKind::Json);
    // The second row, 'ok', is valid, yet one unreadable row makes the whole call fail instead of
    // being skipped.
    auto recent = recent_suggestions(t_.db(), "us");
    ASSERT_FALSE(recent) << bad;
    EXPECT_EQ(recent.error().kind, DbErrorKind::Json);
  }
  // Any valid JSON of the right shape reads, escapes and spaces included.
  t_.exec(R"(UPDATE suggestions SET list=' [ "\u0041", "b\/c" ] ' WHERE start='sa')");
  EXPECT_EQ(fresh_suggestions(t_.db(), "us", "sa", 60, kNow).value(), (List{"A", "b/c"}));
}

}  // namespace
}  // namespace quorvix::db
