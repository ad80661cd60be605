/*
 * Checks keyword research and suggestion lookups from their arguments to the stored rows, against
 * an App Store faked on the local machine. A test lays down stored checks or lists, makes a call
 * through the dispatcher or straight into the research functions, then compares the answer with
 * the database and with the number of requests the fake store saw. That number is what tells a
 * stored answer from a fetched one. The store handlers read their HTTP status when a request
 * arrives, so a test makes the store fail by setting a field before its call. The engine's clock
 * returns now_, which keeps ages exact to the second.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/research/research.h"
#include "engine/research/tests/research_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine::testing {
namespace {

using nlohmann::json;
using quorvix::testing::Response;

// Gives every search the same two apps and every hints request the same two terms, whatever was
// typed, so tests that need an answer per term need another fixture.
class Research : public ResearchFixture {
 protected:
  void SetUp() override {
    ResearchFixture::SetUp();
    // The handler captures this and reads search_status_ on each request, so a status set in the
    // test body after SetUp still takes effect.
    store_.on("GET", std::string(kSearchPath), [this](const quorvix::testing::SeenRequest&) {
      return Response::text(search_answer({111, 222}), search_status_);
    });
    store_.on("GET", std::string(kHintsPath), [this](const quorvix::testing::SeenRequest&) {
      return Response::text(hints_answer({"habit tracker app", "habit tracker free"}),
                            hints_status_);
    });
  }

  // A stored check of the query at `at`.
  void checked(std::int64_t query_id, std::int64_t at) {
    // The stored total of 7 differs from the 2 a live search gives, so a stored check can be told
    // from a fresh one. OR REPLACE lets a test store a query's check twice.
    exec(
        fmt::format("INSERT OR REPLACE INTO latest (query_id,at,total,apps,top) "
                    "VALUES ({},{},7,x'','[]')",
                    query_id, at));
  }

  // A status other than 200 still carries the normal body, so a failure seen by a test comes from
  // the status alone.
  int search_status_ = 200;
  int hints_status_ = 200;
};

// Without again, the calendar day of the stored check decides; with again, its age does: 60
// seconds still counts as just checked and 61 leads to a new search. The fresh flag is not the
// same as "a search was made": the 30 and 60 second cases expect it true with no request sent.
TEST_F(Research, SearchesOnlyWhenTheStoredCheckIsNotFromToday) {
  struct Case {
    std::string_view name;
    std::optional<std::int64_t> age;  // of the stored check; none: never checked
    bool again;
    std::size_t searches;
    bool fresh;
  } cases[] = {
      {"never checked", std::nullopt, false, 1, true},
      {"checked earlier today", 3'600, false, 0, false},
      {"checked yesterday", kDay, false, 1, true},
      {"again, checked 30 s ago", 30, true, 0, true},
      {"again, checked 60 s ago", 60, true, 0, true},
      {"again, checked 61 s ago", 61, true, 1, true},
  };
  // Every case gets its own keyword, so the check stored by one case cannot answer the next.
  int n = 0;
  for (const Case& c : cases) {
    const std::string keyword = fmt::format("habit tracker {}", ++n);
    if (c.age) checked(query(keyword), now_ - *c.age);
    // The fake store's request log grows over the whole test, so only the difference across the
    // call belongs to this case.
    const std::size_t before = store_requests(kSearchPath);
    json answer = ok("research", {{"text", keyword}, {"country", "us"}, {"again", c.again}});
    EXPECT_EQ(store_requests(kSearchPath) - before, c.searches) << c.name;
    EXPECT_EQ(answer["fresh"], c.fresh) << c.name;
    EXPECT_EQ(answer["failure"], nullptr) << c.name;
    // A search stamps the check with now_; otherwise the stored time must come back untouched. The
    // case without an age expects a search, so the empty optional is not read here.
    const std::int64_t expected_at = c.searches ? now_ : now_ - *c.age;
    EXPECT_EQ(answer["detail"]["checkedAt"], expected_at) << c.name;
  }
}

// Trimming keeps the typed capitals in the text, while the country is lowered to "us". The total
// of 2 is the number of ids in the fake search answer.
TEST_F(Research, RecordsTheSearchForTheTrimmedTextAndSendsTheKeywordEvent) {
  json answer = ok("research", {{"text", "  Habit Tracker  "}, {"country", "US"}});
  EXPECT_EQ(answer["detail"]["text"], "Habit Tracker");
  EXPECT_EQ(answer["detail"]["country"], "us");
  EXPECT_EQ(answer["detail"]["total"], 2);
  EXPECT_EQ(answer["detail"]["source"], "device");
  EXPECT_EQ(answer["suggestions"], json({"habit tracker app", "habit tracker free"}));
  // "US" and "us" are one query, tracked by nobody.
  EXPECT_EQ(text("SELECT group_concat(country) FROM queries"), "us");
  EXPECT_EQ(text("SELECT count(*) FROM tracked"), "0");
  // Only the presence of a keyword event is required; other events may arrive with it.
  auto types = event_types();
  EXPECT_NE(std::ranges::find(types, "keyword"), types.end());
}

// The limit of 100 counts characters after trimming, not bytes: 100 times "é" is 200 bytes in
// UTF-8 and passes, and 100 letters between two spaces and a tab pass although the raw text has
// 103 characters. A text of blanks alone gets the same message as one that is too long.
TEST_F(Research, RefusesTextsByTheirCharactersAndCountriesOutsideTheTable) {
  auto repeat = [](std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string text;
    std::string country;
    std::optional<std::string_view> refusal;
  } cases[] = {
      {repeat("é", 100), "us", std::nullopt},
      {repeat("é", 101), "us", "Type a keyword, at most 100 characters."},
      {"  " + repeat("a", 100) + "\t", "us", std::nullopt},
      {repeat("a", 101), "us", "Type a keyword, at most 100 characters."},
      {"   ", "us", "Type a keyword, at most 100 characters."},
      {"timer", "US", std::nullopt},
      {"timer", "xx", "There is no store for that country."},
  };
  for (const Case& c : cases) {
    auto answer = call("research", {{"text", c.text}, {"country", c.country}});
    // An accepted case only has to succeed; its answer is checked by the other tests.
    if (!c.refusal) {
      EXPECT_TRUE(answer) << c.text << " " << c.country;
      continue;
    }
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED");
    EXPECT_EQ(answer.error().message, *c.refusal) << c.text;
  }
}

// With nothing stored, a 429 from the store becomes the error of the call. With an older check
// stored, the call succeeds, shows that check and puts the same code under failure.
TEST_F(Research, AStoreFailureFailsAFirstCheckAndIsToldBesideAnOlderOne) {
  search_status_ = 429;
  auto first = call("research", {{"text", "sleep sounds"}, {"country", "us"}});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code(), "STORE_SLOWED");

  const std::int64_t last_week = now_ - 7 * kDay;
  checked(query("meditation"), last_week);
  // Capturing starts after the first failed call, so the line looked for below has to come from
  // the second one.
  quorvix::testing::LogCapture log;
  json answer = ok("research", {{"text", "meditation"}, {"country", "us"}});
  // fresh is true although the check shown is a week old, so checkedAt and failure are what tell
  // the reader that the search did not succeed.
  EXPECT_EQ(answer["fresh"], true);
  EXPECT_EQ(answer["detail"]["checkedAt"], last_week);
  EXPECT_EQ(answer["failure"],
            json({{"code", "STORE_SLOWED"}, {"message", "The store slowed us down."}}));
  bool logged = false;
  for (const auto& line : log.lines()) logged |= line.starts_with("info research: ");
  EXPECT_TRUE(logged);
}

// Each case has one missing or unusable argument, and the detail must begin with that argument's
// name. The again case shows that the text "yes" is not taken for a boolean.
TEST_F(Research, ReadsItsArgumentsInOrder) {
  struct Case {
    json args;
    std::string_view detail_start;
  } cases[] = {
      {{{"country", "us"}}, "text: "},
      {{{"text", "timer"}}, "country: "},
      {{{"text", "timer"}, {"country", "us"}, {"platform", "watch"}}, "platform: "},
      {{{"text", "timer"}, {"country", "us"}, {"again", "yes"}}, "again: "},
  };
  for (const Case& c : cases) {
    auto answer = call("research", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED");
    EXPECT_TRUE(answer.error().detail.value_or("").starts_with(c.detail_start)) << c.args.dump();
  }
  // The count covers all the cases: arguments are refused before the store is asked.
  EXPECT_EQ(store_requests(kSearchPath), 0u);
}

// The two requests fail apart from each other: a 500 for the hints costs only the suggestions,
// which become an empty list and not null, while the search total still arrives.
TEST_F(Research, FailedSuggestionsLeaveTheAnswerWithAnEmptyList) {
  hints_status_ = 500;
  json answer = ok("research", {{"text", "white noise"}, {"country", "us"}});
  EXPECT_EQ(answer["suggestions"], json::array());
  EXPECT_EQ(answer["detail"]["total"], 2);
}

// The six-day-old list is returned without a request, and the eight-day-old one is fetched again
// and saved with the time now_. The first lookup is typed "Six  Days" and "US" yet finds the row
// "six days" of "us", so capitals and doubled spaces do not matter.
TEST_F(Research, StoredSuggestionsServeForSevenDays) {
  suggestions("us", "six days", {"six days old"}, now_ - 6 * kDay);
  suggestions("us", "eight days", {"eight days old"}, now_ - 8 * kDay);
  const stores::StoreAdapters adapters = stores::make_store_adapters(*engine().fetcher);
  // store only refers to what adapters.burst points at, so adapters has to stay alive as long as
  // store is used.
  const stores::StoreSource& store = *adapters.burst;

  auto six = start_suggestions(engine(), store, "Six  Days", "US", {});
  ASSERT_TRUE(six);
  EXPECT_EQ(*six, std::vector<std::string>{"six days old"});
  EXPECT_EQ(store_requests(kHintsPath), 0u);

  auto eight = start_suggestions(engine(), store, "eight days", "us", {});
  ASSERT_TRUE(eight);
  EXPECT_EQ(*eight, (std::vector<std::string>{"habit tracker app", "habit tracker free"}));
  EXPECT_EQ(store_requests(kHintsPath), 1u);
  auto stored = db::suggestions_of(db(), "us", "eight days");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->at, now_);
}

// Blank text is a valid question with an empty answer, unlike in research, where it is refused.
// The last part shows that a two-day-old list is served with no request, again whatever the
// capitals.
TEST_F(Research, HintsAnswersAnEmptyStartWithoutAskingAndRefusesUnknownCountries) {
  EXPECT_EQ(ok("hints", {{"text", "   "}, {"country", "us"}}), json::array());
  EXPECT_EQ(store_requests(kHintsPath), 0u);
  auto refused = call("hints", {{"text", "timer"}, {"country", "xx"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "There is no store for that country.");
  EXPECT_EQ(store_requests(kHintsPath), 0u);

  suggestions("us", "timer", {"timer app"}, now_ - 2 * kDay);
  EXPECT_EQ(ok("hints", {{"text", "Timer"}, {"country", "US"}}), json({"timer app"}));
  EXPECT_EQ(store_requests(kHintsPath), 0u);
}

// The zone is fixed to UTC because kToday * kDay is a local midnight only there. One second before
// midnight is already yesterday, the last second of the same day is not, and a missing time counts
// as before today.
TEST(BeforeToday, ComparesLocalDays) {
  quorvix::testing::ScopedTz utc("UTC");
  const std::int64_t midnight = kToday * kDay;
  EXPECT_TRUE(before_today(std::nullopt, midnight));
  EXPECT_TRUE(before_today(midnight - 1, midnight));
  EXPECT_FALSE(before_today(midnight, midnight + kDay - 1));
}

}  // namespace
}  // namespace quorvix::engine::testing
