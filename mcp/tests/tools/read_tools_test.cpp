/*
 * Covers the remaining reading tools, from comparing competitors, countries and stores to charts,
 * Google Play ranks, exports and drafts. Each test prepares engine answers by method name, runs
 * one tool over the shared library and compares the request and the shaped result. Many cases feed
 * values of the wrong type or outside the range, because the tools mend some arguments and refuse
 * others, and the difference is pinned here. Tools that take a keyword first look up its query id
 * through "keywords", so those tests have to prepare that answer too.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/compare_tools.h"
#include "mcp/tools/draft_tools.h"
#include "mcp/tools/place_tools.h"
#include "mcp/tools/search_tools.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

json app(int id, const char* store) {
  return {{"id", id}, {"store", store}, {"key", "k"}, {"name", "N"}, {"developer", "D"}};
}

// Sleep Well (1) on both stores with Calm (5, App Store) and Droid (6, Google Play only);
// Soon (3) on Google Play only; an idea (2) without countries.
json library() {
  // The entry ids tell which app and store a tool picked: 10 and 20 for Sleep Well, 11 for Calm on
  // the App Store, 12 for Droid and 13 for Soon on Google Play.
  return {{"products",
           {{{"id", 1},
             {"name", "Sleep Well"},
             {"ios", app(10, "ios")},
             {"play", app(20, "play")},
             {"countries", {"fr", "us"}},
             {"rivals",
              {{{"id", 5}, {"name", "Calm"}, {"ios", app(11, "ios")}, {"play", nullptr}},
               {{"id", 6}, {"name", "Droid"}, {"ios", nullptr}, {"play", app(12, "play")}}}}},
            {{"id", 2}, {"name", "Idea"}, {"ios", nullptr}, {"play", nullptr}},
            {{"id", 3}, {"name", "Soon"}, {"ios", nullptr}, {"play", app(13, "play")}}}}};
}

// Row id, query id and keyword id all differ, 100, 70 and 7 in the first row, so a tool that sends
// the wrong one fails the comparison of its request.
json keywords_answer() {
  return {
      {"rows",
       {{{"id", 100}, {"queryId", 70}, {"text", "Sleep"}, {"keywordId", 7}, {"country", "fr"}},
        {{"id", 101}, {"queryId", 71}, {"text", "calm"}, {"keywordId", 8}, {"country", "fr"}}}}};
}

// The competitor's column takes its name as the key, and the app's own column is "yours". A rank
// of 0 means not in the results, and null means not checked.
TEST(CompetitorKeywords, KeysTheCompetitorsColumnByItsName) {
  RecordingCall fake;
  fake.answers["shared"] = json::array({
      {{"text", "sleep"},
       {"country", "fr"},
       {"mine", 3},
       {"theirs", 0},
       {"tracked", true},
       {"popularity", {{"state", "known"}, {"value", 40}}},
       {"difficulty", 20}},
      {{"text", "rain"}, {"country", "fr"}, {"mine", nullptr}, {"theirs", 2}, {"tracked", false}},
  });
  json page = fake.run(competitor_keywords, {{"app", 1}, {"competitor", 5}}, library()).value();
  // Both sides are sent as App Store entry ids, while the product is sent by its library id.
  EXPECT_EQ(fake.args_of("shared"),
            (json{{"country", "fr"}, {"mine", 10}, {"product", 1}, {"theirs", 11}}));
  EXPECT_EQ(
      page["rows"][0].dump(),
      R"({"Calm":"not in the results","country":"fr","difficulty":20,"keyword":"sleep","popularity":40,"tracked":true,"yours":3})");
  EXPECT_EQ(page["rows"][1]["yours"], "not checked");
  EXPECT_EQ(page["rows"][1]["Calm"], 2);
  EXPECT_EQ(page["total"], 2);

  // A competitor given as a text compares the app with itself, keyed with its own name.
  RecordingCall self;
  // The id "5" is a text and not a whole number, so it counts as no competitor. Both sides are
  // then the app's own entry 10.
  self.answers["shared"] = json::array({{{"mine", 4}, {"theirs", 4}}});
  json row = self.run(competitor_keywords, {{"app", 1}, {"competitor", "5"}}, library())
                 .value()["rows"][0];
  EXPECT_EQ(row["Sleep Well"], 4);
  EXPECT_EQ(self.args_of("shared")["theirs"], 10);

  // A competitor named like a fixed key loses that column to the later member.
  json named = library();
  // Renames Calm to the name of a fixed column to force two values onto one key. The row must keep
  // the boolean true and not the rank 1.
  named["products"][0]["rivals"][0]["name"] = "tracked";
  RecordingCall clash;
  clash.answers["shared"] = json::array({{{"mine", 4}, {"theirs", 1}, {"tracked", true}}});
  EXPECT_EQ(clash.run(competitor_keywords, {{"app", 1}, {"competitor", 5}}, named)
                .value()["rows"][0]["tracked"],
            true);
}

// Soon has a Google Play entry only and Idea has none at all, and each gets its own message.
TEST(CompetitorKeywords, Refusals) {
  struct Case {
    json args;
    std::string text;
  } cases[] = {
      {{{"app", 3}}, "This app is not in the App Store yet, so there are no ranks to compare."},
      {{{"app", 2}}, "Idea is not in a store yet."},
      {{{"app", 1}, {"competitor", 9}},
       "\"Sleep Well\" has no competitor with the id 9. Use list_apps."},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    EXPECT_EQ(failure(fake.run(competitor_keywords, c.args, library())), c.text) << c.args.dump();
    // The refusals come before the comparison is requested.
    EXPECT_EQ(fake.args_of("shared"), "not called");
  }
}

// One country is still waiting without details, the other has them, so both shapes come out of one
// answer.
TEST(CompareCountries, SendsTwelveCountriesAtMostAndShapesMissingDetails) {
  RecordingCall fake;
  fake.answers["compare"] =
      json::array({{{"country", "de"}, {"waiting", true}, {"detail", nullptr}},
                   {{"country", "us"},
                    {"waiting", false},
                    {"detail",
                     {{"popularity", {{"state", "known"}, {"value", 55}}},
                      {"difficulty", {{"value", 30}}},
                      {"total", 180},
                      {"top", json::array({{{"rank", 1},
                                            {"app", {{"name", "A"}, {"developer", "B"}}},
                                            {"inName", true}}})}}}}});
  // Fifteen codes, C0 to C14, exceed the limit of 12. The first twelve are kept in their order, so
  // the last one sent is C11, with its capital letter unchanged.
  json fifteen = json::array();
  for (int i = 0; i < 15; ++i) fifteen.push_back("C" + std::to_string(i));
  json result =
      fake.run(compare_countries, {{"keyword", " sleep "}, {"countries", fifteen}}, library())
          .value();
  json sent = fake.args_of("compare");
  ASSERT_EQ(sent["countries"].size(), 12U);
  EXPECT_EQ(sent["countries"][11], "C11");
  EXPECT_EQ(sent["text"], "sleep");
  EXPECT_EQ(sent["platform"], "iphone");
  // Without a detail the values are null and the list of apps is empty, and the waiting flag
  // becomes in_the_queue.
  EXPECT_EQ(
      result["countries"][0].dump(),
      R"({"country":"de","difficulty":null,"in_the_queue":true,"popularity":null,"results":null,"top_apps":[]})");
  EXPECT_EQ(
      result["countries"][1]["top_apps"].dump(),
      R"([{"developer":"B","keyword_in_name":true,"name":"A","rank":1,"rating":null,"ratings":null}])");

  RecordingCall none;
  none.answers["compare"] = json::array();
  // A text in place of the list of countries is sent as an empty list instead of being refused or
  // taken as one code.
  EXPECT_EQ(
      none.run(compare_countries, {{"keyword", "x"}, {"countries", ""}}, library()).value().dump(),
      R"({"countries":[]})");
  EXPECT_EQ(none.args_of("compare")["countries"], json::array());
}

TEST(KeywordOnDay, NumbersTheAppsAndSaysWhenTheDayHasNoAnswer) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  fake.answers["keyword.day"] =
      json{{"day", "2026-12-01"},
           {"total", 90},
           {"apps", {{{"id", 4}, {"name", "X"}, {"developer", "Y"}}, {{"id", 9}, {"name", "Z"}}}}};
  // The day is trimmed before it is sent, and "sleep" finds the tracked "Sleep" with query 70.
  json result = fake.run(keyword_on_day,
                         {{"app", 1}, {"keyword", "sleep"}, {"day", " 2026-12-01 "}}, library())
                    .value();
  EXPECT_EQ(fake.args_of("keyword.day"), (json{{"day", "2026-12-01"}, {"query", 70}}));
  // The ranks are not in the engine's answer: they are counted from the order of the apps,
  // starting at 1. A changed order would therefore change the ranks.
  EXPECT_EQ(
      result.dump(),
      R"({"apps":[{"developer":"Y","name":"X","rank":1},{"developer":null,"name":"Z","rank":2}],"day":"2026-12-01","keyword":"Sleep","results":90})");

  RecordingCall empty;
  empty.answers["keywords"] = keywords_answer();
  // A null total together with an empty list stands for a day without an answer. The tool turns
  // that into a refusal which points to keyword_history, so it cannot be mistaken for a search
  // that found nothing.
  empty.answers["keyword.day"] =
      json{{"day", "2026-11-02"}, {"total", nullptr}, {"apps", json::array()}};
  EXPECT_EQ(
      failure(empty.run(keyword_on_day, {{"app", 1}, {"keyword", "SLEEP"}, {"day", "2026-11-02"}},
                        library())),
      "Quorvix has no answer for \"Sleep\" on 2026-11-02. Use keyword_history to see the "
      "checked days.");
  RecordingCall untracked;
  untracked.answers["keywords"] = keywords_answer();
  EXPECT_EQ(failure(untracked.run(keyword_on_day, {{"app", 1}, {"keyword", "rain"}, {"day", "x"}},
                                  library())),
            "Not tracked: rain");
}

// Two requests in a row: the keyword is looked up for the app's country and the given device, then
// the details are asked for by product and query only.
TEST(KeywordCountries, ShowsTheRankOfEachCountry) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  fake.answers["keyword.detail"] =
      json{{"text", "sleep"},
           {"country", "fr"},
           {"checkedAt", 5},
           {"total", 10},
           {"countries",
            {{{"country", "fr"}, {"rank", {{"state", "not_in_results"}}}},
             {{"country", "us"}, {"rank", {{"state", "ranked"}, {"rank", 2}}}, {"difficulty", 3}},
             {{"country", "de"}, {"rank", {{"state", "failed"}}}}}}};
  json result =
      fake.run(keyword_countries, {{"app", 1}, {"keyword", "sleep"}, {"device", "ipad"}}, library())
          .value();
  EXPECT_EQ(fake.args_of("keywords"),
            (json{{"country", "fr"}, {"platform", "ipad"}, {"product", 1}}));
  EXPECT_EQ(fake.args_of("keyword.detail"), (json{{"product", 1}, {"query", 70}}));
  // The three rank states give a text, a number and another text, the same wording as in the other
  // keyword tools.
  EXPECT_EQ(result["countries"][0]["rank"], "not in the results");
  EXPECT_EQ(result["countries"][1]["rank"], 2);
  EXPECT_EQ(result["countries"][2]["rank"], "not checked");
  EXPECT_EQ(result["checked"], 5);
}

// Ranks being off is a refusal only while no row has a check time. With "at" set to 99 the old
// rows are still shown, even when the rank is null. An answer without the "on" member counts as
// on.
TEST(PlayRanks, OffOnlyRefusesWhenNothingWasEverChecked) {
  struct Case {
    json answer;
    std::string error;  // "" when it answers rows
  } cases[] = {
      {{{"on", false}, {"rows", {{{"queryId", 70}, {"at", nullptr}}}}},
       "Google Play ranks are off. The user can turn them on in Settings, Checking; it asks for "
       "their permission."},
      {{{"on", false}, {"rows", json::array()}},
       "Google Play ranks are off. The user can turn "
       "them on in Settings, Checking; it asks for "
       "their permission."},
      {{{"on", false}, {"rows", {{{"queryId", 70}, {"at", 99}, {"rank", nullptr}}}}}, ""},
      {{{"on", true}, {"rows", {{{"queryId", 70}, {"at", nullptr}}}}}, ""},
      {{{"rows", {{{"queryId", 70}, {"at", nullptr}}}}}, ""},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    fake.answers["keywords"] = keywords_answer();
    fake.answers["play.ranks"] = c.answer;
    auto result = fake.run(play_ranks, {{"app", 1}}, library());
    // For a result that succeeded, failure() gives the empty text that the last three cases
    // expect.
    EXPECT_EQ(failure(result), c.error) << c.answer.dump();
    if (result) {
      EXPECT_EQ((*result)["keywords"][0]["keyword"], "Sleep");
    }
  }
}

// Query 999 is not in the keywords answer and 71 is, so one row can be named and the other cannot.
TEST(PlayRanks, NamesTheSubjectAndItsMissingPage) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  fake.answers["play.ranks"] = json{{"on", true},
                                    {"rows",
                                     {{{"queryId", 999}, {"rank", 4}, {"at", 1}, {"before", 6}},
                                      {{"queryId", 71}, {"failure", "gone"}}}}};
  json result = fake.run(play_ranks, {{"app", 1}, {"competitor", 6}}, library()).value();
  // The app sent is 12, the Google Play entry of the competitor, not 20 for the user's own app.
  EXPECT_EQ(fake.args_of("play.ranks"), (json{{"app", 12}, {"country", "fr"}, {"product", 1}}));
  // The keywords are still read for "iphone", although the ranks are those of Google Play, because
  // this request only supplies the texts for the query ids.
  EXPECT_EQ(fake.args_of("keywords")["platform"], "iphone");
  EXPECT_EQ(result["app"], "Droid");
  EXPECT_EQ(result["keywords"][0].dump(),
            R"({"before":6,"checked":1,"failed":null,"keyword":null,"rank":4})");
  EXPECT_EQ(result["keywords"][1]["keyword"], "calm");

  struct Case {
    json args;
    std::string text;
  } cases[] = {
      {{{"app", 1}, {"competitor", 5}},
       "\"Calm\" has no Google Play page. Link it with link_store."},
      {{{"app", 1}, {"competitor", 9}}, "\"Sleep Well\" has no competitor with the id 9."},
      {{{"app", 2}, {"competitor", "9"}},
       "\"Idea\" has no Google Play page. Link it with link_store."},
  };
  for (const Case& c : cases) {
    RecordingCall refused;
    EXPECT_EQ(failure(refused.run(play_ranks, c.args, library())), c.text);
  }
}

// Both tools stop at 365 days, but the lower bound and default differ: 2 and 30 for charts, 1 and
// 7 for the timeline. So -4 is sent as 2 to app.charts, and 0 as 1 to happenings. The text "9" and
// the fraction 2.5 give the default.
TEST(ChartsAndTimeline, BoundTheDays) {
  struct Case {
    ToolSteps steps;
    const char* method;
    json days;
    int sent;
  } cases[] = {
      {chart_positions, "app.charts", nullptr, 30}, {chart_positions, "app.charts", 1, 2},
      {chart_positions, "app.charts", -4, 2},       {chart_positions, "app.charts", 400, 365},
      {chart_positions, "app.charts", "9", 30},     {chart_positions, "app.charts", 2.5, 30},
      {app_timeline, "happenings", nullptr, 7},     {app_timeline, "happenings", 0, 1},
      {app_timeline, "happenings", 1000, 365},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    json args = {{"app", 1}};
    // Null in the table means that the argument is left out, so these cases test the default for
    // an absent member.
    if (!c.days.is_null()) args["days"] = c.days;
    ASSERT_TRUE(fake.run(c.steps, args, library()));
    EXPECT_EQ(fake.args_of(c.method)["days"], c.sent) << c.method << " " << c.days.dump();
    // All countries of the app are sent here, not just the first one.
    EXPECT_EQ(fake.args_of(c.method)["countries"], json::array({"fr", "us"}));
  }
  RecordingCall none;
  // A null answer becomes a refusal that names the competitor asked about.
  none.answers["app.charts"] = nullptr;
  EXPECT_EQ(failure(none.run(chart_positions, {{"app", 1}, {"competitor", 5}}, library())),
            "Calm has no chart places yet.");
}

// The country is trimmed but keeps its capitals, unlike in the tools that lowercase it. Product 77
// is not in the library, so its row stays with a null name.
TEST(RankSpread, PassesTheCountryAsGivenAndNamesTheApps) {
  RecordingCall fake;
  fake.answers["spread"] = json::array({{{"productId", 1}, {"first", 2}}, {{"productId", 77}}});
  json result = fake.run(rank_spread, {{"country", " DE "}}, library()).value();
  EXPECT_EQ(fake.args_of("spread"), (json{{"country", "DE"}, {"platform", "iphone"}}));
  EXPECT_EQ(result["apps"][0]["app"], "Sleep Well");
  EXPECT_EQ(result["apps"][0]["at_1"], 2);
  EXPECT_EQ(result["apps"][1]["app"], nullptr);
  RecordingCall all;
  // value() throws when the tool refused, so this line also checks that leaving out the country is
  // allowed. The request then carries a null country.
  all.run(rank_spread, json::object(), library()).value();
  EXPECT_EQ(all.args_of("spread")["country"], nullptr);
}

// A text counts as a package name when it has at least two parts joined by dots, none of them
// empty, made of ASCII letters, digits and underscores. "com.example" qualifies, while
// "com..sleep", "com.ex-ample" and "sleep" are searched as plain text. A full link is also sent
// unchanged.
TEST(SearchApps, MakesAPlayLinkOfAPackageName) {
  struct Case {
    const char* text;
    bool package;
  } cases[] = {
      {"com.example.sleep", true}, {"com.example", true},  {"a_b.C9", true},
      {"com..sleep", false},       {".sleep", false},      {"sleep.", false},
      {"com.ex-ample", false},     {"Sleep Cycle", false}, {"sleep", false},
      {"https://x.y/z", false},    {"com.é.sleep", false},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    ASSERT_TRUE(fake.run(search_apps, {{"text", c.text}, {"country", " DE "}}, library()));
    const std::string sent = fake.args_of("find")["text"];
    EXPECT_EQ(sent, c.package
                        ? "https://play.google.com/store/apps/details?id=" + std::string(c.text)
                        : std::string(c.text));
    EXPECT_EQ(fake.args_of("find")["country"], "de");
  }
  RecordingCall blank;
  json forty = json::array();
  // Forty finds exceed the 25 that are shown. Only the first is marked as the user's own, which
  // has to come out as already_here.
  for (int i = 0; i < 40; ++i) forty.push_back({{"app", {{"id", i}}}, {"mine", i == 0}});
  blank.answers["find"] = forty;
  json result = blank.run(search_apps, {{"text", "x"}, {"country", " "}}, library()).value();
  // A blank country is sent as null, not replaced by a default.
  EXPECT_EQ(blank.args_of("find")["country"], nullptr);
  ASSERT_EQ(result["apps"].size(), 25U);
  // The app's id appears as "found", and details that the engine did not give are null.
  EXPECT_EQ(
      result["apps"][0].dump(),
      R"({"already_here":true,"category":null,"developer":null,"found":0,"name":null,"rating":null,"ratings":null,"store":null})");
}

// The limit runs from 1 to 200 and defaults to 100, so 0 gives 1 row, 1000 gives 200, and both -3
// and 2.5 give 100. The kind is matched exactly: "Paid" finds nothing although the answer has a
// "paid" list. The text "true" for movers is not a boolean, so the ordinary list is read.
TEST(TopCharts, ErrorsAndLimits) {
  // Holds 300 rows, more than the upper limit, so that the limit and not the data decides the
  // count.
  json hundred = json::array();
  for (int i = 1; i <= 300; ++i) hundred.push_back({{"rank", i}, {"app", {{"name", "A"}}}});
  struct Case {
    json args;
    json answer;
    std::string error;
    std::size_t rows;
  } cases[] = {
      {{{"country", "US"}, {"kind", "Paid"}},
       {{"waiting", true}},
       "The list is being read now. Ask again in a few seconds.",
       0},
      {{{"country", "US"}, {"kind", "Paid"}},
       {{"paid", {{"apps", hundred}}}, {"waiting", false}},
       "Apple gives no Paid list for this category in us.",
       0},
      {{{"country", "us"}, {"limit", 0}}, {{"free", {{"apps", hundred}}}}, "", 1},
      {{{"country", "us"}, {"limit", 1000}}, {{"free", {{"apps", hundred}}}}, "", 200},
      {{{"country", "us"}, {"limit", -3}}, {{"free", {{"apps", hundred}}}}, "", 100},
      {{{"country", "us"}, {"limit", 2.5}, {"movers", "true"}},
       {{"free", {{"apps", hundred}}}},
       "",
       100},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    fake.answers["charts"] = c.answer;
    auto result = fake.run(top_charts, c.args, library());
    EXPECT_EQ(failure(result), c.error) << c.args.dump();
    if (result) {
      EXPECT_EQ((*result)["apps"].size(), c.rows) << c.args.dump();
    }
    // The category is sent as a text, and "36" is used when none is given.
    EXPECT_EQ(fake.args_of("charts")["category"], "36");
  }

  // 150 climbers, more than the 100 that a movers answer shows.
  json movers = json::array();
  for (int i = 0; i < 150; ++i) movers.push_back({{"app", {{"name", "M"}}}, {"now", 1}});
  RecordingCall one_day;
  // A null "from" means there is no earlier day to compare with. The refusal takes its day count
  // from daysRead.
  one_day.answers["charts.movers"] =
      json::array({{{"kind", "free"}, {"from", nullptr}, {"daysRead", 1}}});
  EXPECT_EQ(failure(one_day.run(top_charts, {{"country", "us"}, {"movers", true}}, library())),
            "Quorvix has read this list on 1 day(s) in the last week. It needs two different "
            "days; open it again tomorrow.");
  EXPECT_EQ(one_day.args_of("charts.movers"),
            (json{{"category", "36"}, {"country", "us"}, {"days", 7}}));
  RecordingCall two_days;
  two_days.answers["charts.movers"] = json::array(
      {{{"kind", "free"}, {"from", "2026-12-01"}, {"to", "2026-12-03"}, {"up", movers}}});
  json moved =
      two_days.run(top_charts, {{"country", "us"}, {"movers", true}, {"limit", 1000}}, library())
          .value();
  // A limit of 1000 still gives 100, so movers have a lower ceiling than the 200 of the plain
  // list. The absent list of falling apps comes out empty.
  EXPECT_EQ(moved["climbed"].size(), 100U);
  EXPECT_EQ(moved["fell"], json::array());
  RecordingCall no_kind;
  // An answer of the wrong type leads to the same refusal with 0 days, not to a crash.
  no_kind.answers["charts.movers"] = "not a list";
  EXPECT_EQ(failure(no_kind.run(top_charts, {{"country", "us"}, {"movers", true}}, library())),
            "Quorvix has read this list on 0 day(s) in the last week. It needs two different "
            "days; open it again tomorrow.");
}

// Without a week there is no list, and the tool refuses instead of showing empty rows. The limit
// is held to 1 to 500, so 0 is sent as 1 and 9000 as 500.
TEST(PopularSearches, NeedsAWeekAndBoundsTheLimit) {
  RecordingCall fake;
  fake.answers["popular"] = json{{"week", nullptr}, {"rows", json::array()}};
  EXPECT_EQ(failure(fake.run(popular_searches, {{"country", "DE"}, {"limit", 0}}, library())),
            "Quorvix has no Apple Ads list for this country, so there is no popularity to show.");
  EXPECT_EQ(fake.args_of("popular"), (json{{"country", "de"}, {"like", ""}, {"limit", 1}}));
  RecordingCall weekly;
  weekly.answers["popular"] = json{{"week", "2026-W50"}, {"rows", {{"sleep", 60}}}};
  // The engine's answer is returned unchanged, so its member names are what the caller sees.
  EXPECT_EQ(weekly.run(popular_searches, {{"country", "us"}, {"limit", 9000}}, library()).value(),
            weekly.answers["popular"].value());
  EXPECT_EQ(weekly.args_of("popular")["limit"], 500);
}

TEST(CheckStatus, ListsTheNewestFiftyFailures) {
  RecordingCall fake;
  json failed = json::array();
  // The rows are numbered in the order the engine gives them. The tool keeps the first 50, so the
  // last one shown is k49.
  for (int i = 0; i < 120; ++i) {
    failed.push_back(
        {{"text", "k" + std::to_string(i)}, {"country", "us"}, {"reason", "r"}, {"hasOld", true}});
  }
  // The counters "failed" and "online" are left out, to check below that they come back as null
  // and not as 0 or false.
  fake.answers["status"] = json{{"progress", {{"running", true}, {"done", 3}, {"total", 9}}},
                                {"left", 40},
                                {"paused", false}};
  fake.answers["checks.failed"] = failed;
  json result = fake.run(check_status, json::object(), library()).value();
  ASSERT_EQ(result["failed_searches"].size(), 50U);
  EXPECT_EQ(result["failed_searches"][49].dump(),
            R"({"country":"us","keyword":"k49","old_rank_kept":true,"reason":"r"})");
  EXPECT_EQ(result["checking"], true);
  EXPECT_EQ(result["failed"], nullptr);
  EXPECT_EQ(result["online"], nullptr);
  // The status request takes no arguments and is sent with null, which differs from "not called".
  EXPECT_EQ(fake.args_of("status"), nullptr);
}

// The table names are compared exactly, so "Keywords" is refused. "rivals" is refused as well,
// although it is part of the engine's method name: the caller has to say "competitors". The last
// case has both a wrong table and an unknown app, and the app is reported first.
TEST(ExportCsv, PicksTheTableByExactName) {
  struct Case {
    json args;
    const char* method;  // "" when refused
    std::string text;
  } cases[] = {
      {{{"what", "keywords"}, {"app", 1}}, "export.keywords", ""},
      {{{"what", "history"}, {"app", 1}, {"country", "de"}}, "export.history", ""},
      {{{"what", "competitors"}, {"app", 2}, {"device", "mac"}}, "export.rivals", ""},
      {{{"what", "Keywords"}, {"app", 1}},
       "",
       "`what` is keywords, history or competitors, not Keywords."},
      {{{"what", "rivals"}, {"app", 1}},
       "",
       "`what` is keywords, history or competitors, not rivals."},
      {{{"what", "rivals"}, {"app", 99}}, "", "There is no app with the id 99. Use list_apps."},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    auto result = fake.run(export_csv, c.args, library());
    EXPECT_EQ(failure(result), c.text);
    // Two calls are the library and the export, one call is the library alone. The dereference
    // reads the first character, which is the terminating zero for refused cases.
    EXPECT_EQ(fake.seen.size(), *c.method ? 2U : 1U);
  }
  RecordingCall keywords;
  keywords.run(export_csv, {{"what", "keywords"}, {"app", 2}}, library()).value();
  // App 2 has no countries, so the export falls back to "us".
  EXPECT_EQ(keywords.args_of("export.keywords"),
            (json{{"country", "us"}, {"platform", "iphone"}, {"product", 2}}));
  RecordingCall history;
  history.run(export_csv, {{"what", "history"}, {"app", 1}, {"device", "mac"}}, library()).value();
  // The history export covers the product as a whole: the device given is not passed on.
  EXPECT_EQ(history.args_of("export.history"), (json{{"product", 1}}));
}

// Words come out lowercased, without repeats and sorted. The apostrophe stays inside "kid's",
// while hyphen and underscore separate words. Words of a single character are dropped, so "A-Z"
// and "1 2" give nothing. The description is not read, and a name that is not a text is skipped.
TEST(PageWords, SplitsNameAndSubtitle) {
  struct Case {
    json info;
    std::vector<std::string> words;
  } cases[] = {
      {{{"name", "Kid's app"}}, {"app", "kid's"}},
      {{{"name", "A-Z"}, {"subtitle", "1 2"}}, {}},
      {{{"name", "SLEEP sleep"}, {"subtitle", "İstanbul"}, {"description", "ignored words"}},
       {"istanbul", "sleep"}},
      {{{"name", 5}, {"subtitle", "Ünder_score"}}, {"score", "ünder"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_words({{"info", c.info}}), c.words) << c.info.dump();
  }
}

TEST(CompareStores, SetsBothPagesSideBySide) {
  RecordingCall fake;
  // One answer serves both requests; the words then differ only through the order check.
  fake.answers["page"] = json{{"info",
                               {{"name", "Sleep Tracker: Calm"},
                                {"subtitle", "Calm sleep sounds"},
                                {"description", std::string(2000, 'x')}}}};
  // The competitor "5" is a text and so counts as not given: the app is compared with its own page
  // in the other store.
  json result = fake.run(compare_stores, {{"app", 1}, {"competitor", "5"}}, library()).value();
  EXPECT_EQ(result["app_store"]["description"].get<std::string>(),
            std::string(1500, 'x') + "\u2026");
  EXPECT_EQ(result["app_store"]["screenshots"], 0);
  // Both pages have the same words here, so nothing is left that only one of them has.
  EXPECT_EQ(result["words_only_in_app_store"], json::array());
  EXPECT_EQ(result["app"], "Sleep Well");
  // The library comes first, then the App Store page and then the Google Play page. The next two
  // checks read the log by position and depend on that order.
  ASSERT_EQ(fake.seen.size(), 3U);
  EXPECT_EQ(fake.seen[1].args, (json{{"app", 10}, {"country", "fr"}}));
  EXPECT_EQ(fake.seen[2].args, (json{{"app", 20}, {"country", "fr"}}));

  struct Case {
    json args;
    std::string text;
  } cases[] = {
      {{{"app", 1}, {"competitor", 5}},
       "\"Calm\" needs both an App Store and a Google Play page. Link the missing one with "
       "link_store."},
      {{{"app", 1}, {"competitor", 7}}, "\"Sleep Well\" has no competitor with the id 7."},
      {{{"app", 3}},
       "\"Soon\" needs both an App Store and a Google Play page. Link the missing "
       "one with link_store."},
  };
  for (const Case& c : cases) {
    RecordingCall refused;
    EXPECT_EQ(failure(refused.run(compare_stores, c.args, library())), c.text);
    // Both entries are checked before the first page is requested, so a refusal costs no store
    // request.
    EXPECT_EQ(refused.seen.size(), 1U);
  }
}

// The page in the store is an extra to the draft: when reading it fails, the tool still answers.
// Of the versions only those in the state "suggested" are shown.
TEST(GetDraft, ReadsThePageOnlyForAStoreTheAppIsIn) {
  RecordingCall fake;
  fake.answers["draft"] =
      json{{"draft", nullptr},
           {"versions",
            {{{"by", "Claude"}, {"state", "suggested"}, {"fields", {{"name", "A"}}}},
             {{"by", "you"}, {"state", "used"}}}}};
  fake.answers["page"] = std::unexpected(std::string("NETWORK: The store did not answer."));
  json result = fake.run(get_draft, {{"app", 3}, {"store", "play"}}, library()).value();
  // Without a language argument "en-US" is sent.
  EXPECT_EQ(fake.args_of("draft"), (json{{"lang", "en-US"}, {"product", 3}, {"store", "play"}}));
  // The limits belong to the chosen store: Google Play has title, short and full, while the
  // default store further down has a subtitle instead.
  EXPECT_EQ(result["limits"].dump(), R"({"full":4000,"short":80,"title":30,"whats_new":500})");
  EXPECT_EQ(result["draft"], nullptr);
  EXPECT_EQ(result["in_the_store_now"], nullptr);  // the page failed, quietly
  // The used version is filtered out, and the state of the remaining one is dropped because the
  // heading already tells it.
  EXPECT_EQ(result["waiting_suggestions"].dump(), R"([{"by":"Claude","fields":{"name":"A"}}])");

  RecordingCall idea;
  json none = idea.run(get_draft, {{"app", 2}}, library()).value();
  // App 2 has no store entry, so there is no page to ask for and the request is skipped
  // altogether.
  EXPECT_EQ(idea.args_of("page"), "not called");
  EXPECT_EQ(none["limits"]["subtitle"], 30);
}

}  // namespace
}  // namespace quorvix::mcp::testing
