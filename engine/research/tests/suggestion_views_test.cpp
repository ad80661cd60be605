/*
 * Checks the views built from stored suggestion lists: what follows a keyword, lists by start and
 * country, brand names, and moves over time. The views answer at once from what is stored and,
 * where a list is missing or old, queue a hints job instead of waiting for the store. Tests
 * therefore store lists, call a view, and compare both the exact JSON and the queued jobs. Current
 * lists come from suggestions(), while the comparison over time reads one list per day from
 * suggest_days.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/day.h"
#include "engine/research/suggestion_views.h"
#include "engine/research/tests/research_fixture.h"

namespace quorvix::engine::testing {
namespace {

using nlohmann::json;

// Adds daily lists, which are kept by day number and not by time as the current lists are.
class SuggestionViews : public ResearchFixture {
 protected:
  // A daily list of the start, as the runner leaves it.
  void day_list(std::string_view start, std::int64_t day, const std::vector<std::string>& list) {
    // The country is fixed to "us", so tests of these lists have to ask for that country. A second
    // list for the same start and day replaces the first.
    exec(fmt::format("INSERT OR REPLACE INTO suggest_days VALUES ('us','{}',{},'{}')", start, day,
                     db::json_string_list(list)));
  }
};

// The start itself is left out of its list but keeps its place, so "habit tracker app" is at 2 and
// not 1. " Sleep " is trimmed for display and still matches the tracked "sleep".
TEST_F(SuggestionViews, TailCountsEveryPlaceAndMarksTrackedSuggestions) {
  const std::int64_t id = product("Habit Tracker", std::nullopt);
  track(id, query("habit tracker"));
  track(id, query("sleep"));
  // The same keyword on another platform must not add a second "sleep" entry to the answer.
  track(id, query("sleep", "us", "ipad"));
  suggestions("us", "habit tracker", {"habit tracker", "habit tracker app", " Sleep "}, now_ - 60);

  json answer = ok("suggest.tail", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(answer, json::parse(fmt::format(R"([
    {{"at": {}, "keyword": "habit tracker", "searches": [
      {{"place": 2, "text": "habit tracker app", "tracked": false}},
      {{"place": 3, "text": "Sleep", "tracked": true}}]}},
    {{"at": null, "keyword": "sleep", "searches": []}}])",
                                            now_ - 60)));
  // The product's own starts without lists are left to the checks.
  EXPECT_EQ(job_count(), 0);
}

// A typed start is normalized before it is answered and queued: " Never  Asked " becomes "never
// asked" in both the answer and the job.
TEST_F(SuggestionViews, TailQueuesATypedStartInTableCountriesOnly) {
  const std::int64_t id = product("Habit Tracker", std::nullopt);
  json answer =
      ok("suggest.tail", {{"product", id}, {"country", "US"}, {"text", " Never  Asked "}});
  EXPECT_EQ(answer, json::parse(R"([{"at": null, "keyword": "never asked", "searches": []}])"));
  EXPECT_EQ(jobs(), "hints:never asked:us=1");
  auto types = event_types();
  EXPECT_NE(std::ranges::find(types, "progress"), types.end());

  // The text holds a zero-width space between blanks; it counts as empty and is refused.
  auto empty = call("suggest.tail", {{"product", id}, {"country", "us"}, {"text", " \u200B "}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code(), "VALIDATION_FAILED");
  // An unknown country still gets an answer, but the jobs compared next are the same as before the
  // call.
  ok("suggest.tail", {{"product", id}, {"country", "xx"}, {"text", "timer"}});
  EXPECT_EQ(jobs(), "hints:never asked:us=1");
}

// Five starts in three countries make 15 pairs, of which 12 are kept, so "a5" gets no entry.
TEST_F(SuggestionViews, ListsTakeTheFirstTwelvePairsStartByStart) {
  json answer = ok("suggest.lists",
                   {{"starts", {"a1", "a2", "a3", "a4", "a5"}}, {"countries", {"us", "de", "gb"}}});
  ASSERT_EQ(answer.size(), 12u);
  // The countries run fastest: index 3 is "a2" in "us" and index 11 is "a4" in "gb".
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(answer[i]["start"], fmt::format("a{}", i / 3 + 1));
    EXPECT_EQ(answer[i]["country"], (std::array{"us", "de", "gb"})[i % 3]);
    EXPECT_EQ(answer[i]["list"], nullptr);
  }
  // None of the 12 lists is stored, so each pair leaves one job.
  EXPECT_EQ(job_count(), 12);
}

// An old list is still shown while its renewal is queued. The blank start is dropped, leaving 3
// starts x 2 countries = 6 entries. The answer repeats the country as it was typed, "US", though
// the lookup and the job use "us"; "xx" gets empty entries and no job.
TEST_F(SuggestionViews, ListsQueueWhatIsMissingOrOlderThanADay) {
  // The two ages lie one second on either side of a day of 86,400 seconds.
  suggestions("us", "fresh", {"fresh one"}, now_ - 86'399);
  suggestions("us", "stale", {"stale one"}, now_ - 86'401);
  json answer = ok("suggest.lists",
                   {{"starts", {"Fresh", "stale", "   ", "never"}}, {"countries", {"US", "xx"}}});
  EXPECT_EQ(answer, json::parse(fmt::format(R"([
    {{"at": {}, "country": "US", "list": ["fresh one"], "start": "fresh"}},
    {{"at": null, "country": "xx", "list": null, "start": "fresh"}},
    {{"at": {}, "country": "US", "list": ["stale one"], "start": "stale"}},
    {{"at": null, "country": "xx", "list": null, "start": "stale"}},
    {{"at": null, "country": "US", "list": null, "start": "never"}},
    {{"at": null, "country": "xx", "list": null, "start": "never"}}])",
                                            now_ - 86'399, now_ - 86'401)));
  EXPECT_EQ(jobs(), "hints:stale:us=1 hints:never:us=1");
}

// "Calm: Sleep & Meditation" and "Calm - Meditation" both shorten to "calm". The name is listed
// once, and the product's own app wins over the rival, which is why own is true and rivalId is
// null.
TEST_F(SuggestionViews, BrandsListEachNameOnceWithWhatFollowsAndHowEarlyItIsSuggested) {
  const std::int64_t own = app("100", "Calm: Sleep & Meditation");
  const std::int64_t same = app("200", "Calm - Meditation");
  const std::int64_t other = app("300", "Headspace");
  const std::int64_t id = product("Calm", own);
  rival(id, same, 0);
  rival(id, other, 1);
  // The entry equal to the name is left out of "after", and " Calm app " comes back trimmed with
  // its capitals kept.
  suggestions("us", "calm", {"calm", " Calm app ", "calm sleep"}, now_ - 10);
  exec(fmt::format("INSERT INTO reach VALUES ('us','calm',{},3,2),('us','calm',{},5,4)", kToday,
                   kToday - 3));

  // The newest reach row gives letters 3 and place 2; the row from three days earlier only
  // supplies "before", its 5 letters.
  json answer = ok("suggest.brands", {{"product", id}, {"country", "us"}});
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], json::parse(fmt::format(R"({{"after": ["Calm app", "calm sleep"],
    "at": {}, "name": "calm", "own": true, "rivalId": null,
    "suggested": {{"before": 5, "day": {}, "letters": 3, "place": 2}}}})",
                                               now_ - 10, kToday)));
  // The rival has neither a stored list nor reach rows: "after" is then an empty list, while
  // "suggested" is null.
  EXPECT_EQ(answer[1]["name"], "headspace");
  EXPECT_EQ(answer[1]["own"], false);
  EXPECT_TRUE(answer[1]["rivalId"].is_number_integer());
  EXPECT_EQ(answer[1]["suggested"], nullptr);
  EXPECT_EQ(answer[1]["after"], json::array());

  // A product without an app or rivals has no brands; its own name "Idea" is not used in their
  // place.
  const std::int64_t bare = product("Idea", std::nullopt);
  EXPECT_EQ(ok("suggest.brands", {{"product", bare}, {"country", "us"}}), json::array());
  auto missing = call("suggest.brands", {{"product", 999}, {"country", "us"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");
}

// Moves are listed by kind: entered, up, down, left. For "timer", "four" goes from 5 to 3 and
// "one" from 2 to 5, while "two" goes from 3 to 2 and is not reported, so a shift of one place is
// not enough.
TEST_F(SuggestionViews, TrendsCompareTheNewestListWithTheWeekBefore) {
  const std::int64_t id = product("Clock", std::nullopt);
  track(id, query("timer"));
  track(id, query("alarm"));
  track(id, query("clock"));
  const std::int64_t today = kToday;
  // The last list at least a week old is the reference, not an older one.
  day_list("timer", today - 10, {"timer", "zzz"});
  // Were the list from ten days ago used instead, "zzz" would be reported as left and "one" as
  // entered.
  day_list("timer", today - 8, {"timer", "one", "two", "three", "four", "five"});
  day_list("timer", today, {"timer", "two", "four", "new", "one", "five"});
  // Without a list a week old, the first one before the newest.
  day_list("alarm", today - 3, {"alarm", "bell"});
  // "New" enters here too but is missing from the moves: it differs from the "new" of "timer" only
  // in its capital, and a text is reported once.
  day_list("alarm", today, {"alarm", "bell", "New", "ring"});
  day_list("clock", today, {"clock", "tick"});  // one day: no moves

  json answer = ok("suggest.trends", {{"product", id}, {"country", "us"}});
  // Each move carries the day of the newest list, not of the list it is compared with.
  const std::string day = db::day_text(today);
  auto move = [&](std::string_view start, std::string_view text, std::string_view kind, json before,
                  json now) {
    return json{{"start", start},   {"text", text}, {"kind", kind},
                {"before", before}, {"now", now},   {"day", day}};
  };
  EXPECT_EQ(answer["moves"], json::array({
                                 move("timer", "new", "entered", nullptr, 4),
                                 move("alarm", "ring", "entered", nullptr, 4),
                                 move("timer", "four", "up", 5, 3),
                                 move("timer", "one", "down", 2, 5),
                                 move("timer", "three", "left", 4, nullptr),
                             }));
  EXPECT_EQ(answer["from"], db::day_text(today - 7));
  // The oldest list is only ten days old. Year-ago lists are looked for 52 weeks back, 364 days,
  // so the first can appear in 364 - 10 = 354 days.
  EXPECT_EQ(answer["yearAgo"], json::array());
  // The country's first daily list is ten days old: year-ago lists exist 354 days from now.
  EXPECT_EQ(answer["seasonFrom"], db::day_text(today + 354));
}

// Fifty-two weeks are 364 days, which keeps the weekday. The lists lie 2, 1 and 4 days from that
// point, so the one from 363 days ago is taken, whether nearer or farther than a year.
TEST_F(SuggestionViews, TrendsTakeTheListNearestToFiftyTwoWeeksAgo) {
  const std::int64_t id = product("Clock", std::nullopt);
  track(id, query("timer"));
  day_list("timer", kToday - 366, {"old far"});
  day_list("timer", kToday - 363, {"old near"});
  day_list("timer", kToday - 360, {"too new"});
  // "now" is filled from the current list, so no daily list for today is needed. As a year-ago
  // list exists, seasonFrom is null.
  suggestions("us", "timer", {"timer now"}, now_ - 5);

  json answer = ok("suggest.trends", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(answer["yearAgo"], json::array({{{"start", "timer"},
                                             {"day", db::day_text(kToday - 363)},
                                             {"list", {"old near"}},
                                             {"now", {"timer now"}}}}));
  EXPECT_EQ(answer["seasonFrom"], nullptr);
}

// The last pair kept is the fourth start with the third country, 4 x 3 = 12. Without countries
// there are no pairs at all.
TEST(StartCountryPairs, StopsAfterTwelve) {
  std::vector<std::string> starts = {"a", "b", "c", "d", "e"};
  std::vector<std::string> countries = {"us", "de", "gb"};
  auto pairs = start_country_pairs(starts, countries);
  ASSERT_EQ(pairs.size(), 12u);
  EXPECT_EQ(pairs.back(), (std::pair<std::string, std::string>{"d", "gb"}));
  EXPECT_TRUE(start_country_pairs(starts, {}).empty());
}

}  // namespace
}  // namespace quorvix::engine::testing
