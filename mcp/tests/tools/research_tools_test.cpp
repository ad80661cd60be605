/*
 * Drives the keyword tools through a RecordingCall: a test puts canned answers in its table, runs
 * a tool, then checks the recorded request and the JSON that comes back. A method without an entry
 * answers an empty object, which also shows what a tool does with missing fields. Expected results
 * are mostly dumped text, and nlohmann::json sorts object keys, so those literals list their keys
 * alphabetically. args_of returns the first matching call, so a fake that is used again needs its
 * seen list cleared before a later request is checked.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/research_tools.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

// App 1 lists countries and app 2 has none, so the country a tool falls back to can be told apart:
// "fr", the first of the list, for app 1 and "us" for app 2.
json library() {
  return {{"products",
           {{{"id", 1}, {"name", "Sleep Well"}, {"countries", {"fr", "us"}}},
            {{"id", 2}, {"name", "Bare"}}}}};
}

json top_entry(int rank) {
  return {{"rank", rank},
          {"app", {{"name", "A" + std::to_string(rank)}, {"developer", "D"}}},
          {"rating", 4.5},
          {"ratings", 1000 + rank},
          {"inName", rank == 1}};
}

// Keyword and country are trimmed, the country is also put in lower case, and a blank or non-text
// country goes out as null. Without a device the platform is "iphone"; a given one passes
// unchanged, so "Mac" keeps its capital.
TEST(ResearchKeyword, SendsTheKeywordCountryAndDeviceAndShapesTheDetail) {
  struct Case {
    json args;
    json sent;
  } cases[] = {
      {{{"keyword", " sleep "}, {"country", " DE "}},
       {{"country", "de"}, {"platform", "iphone"}, {"text", "sleep"}}},
      {{{"keyword", "sleep"}, {"country", "  "}, {"device", "ipad"}},
       {{"country", nullptr}, {"platform", "ipad"}, {"text", "sleep"}}},
      {{{"keyword", "sleep"}, {"country", 7}, {"device", "Mac"}},
       {{"country", nullptr}, {"platform", "Mac"}, {"text", "sleep"}}},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    (void)fake.run(research_keyword, c.args, library());
    EXPECT_EQ(fake.args_of("research"), c.sent) << c.args.dump();
  }

  json top = json::array();
  for (int rank = 1; rank <= 40; ++rank) top.push_back(top_entry(rank));
  // Rank 2 loses its app object, so its name and developer have to come out as null while the row
  // itself stays.
  top[1].erase("app");
  RecordingCall fake;
  fake.answers["research"] = json{{"detail",
                                   {{"text", "sleep"},
                                    {"country", "us"},
                                    {"popularity", {{"state", "known"}, {"value", 61}}},
                                    {"difficulty", {{"value", 44}}},
                                    {"total", 180},
                                    {"top", top}}},
                                  {"suggestions", {"sleep sounds", "sleep app"}},
                                  {"fresh", true}};
  json result =
      fake.run(research_keyword, {{"keyword", "sleep"}, {"country", "us"}}, library()).value();
  // 40 entries go in and 25 come out. The test stops here on another size, because the lines below
  // index into the list.
  ASSERT_EQ(result["top_apps"].size(), 25U);
  EXPECT_EQ(
      result["top_apps"][0].dump(),
      R"({"developer":"D","keyword_in_name":true,"name":"A1","rank":1,"rating":4.5,"ratings":1001})");
  EXPECT_EQ(result["top_apps"][1]["name"], nullptr);
  EXPECT_EQ(result["top_apps"][1]["developer"], nullptr);
  result.erase("top_apps");
  EXPECT_EQ(
      result.dump(),
      R"({"country":"us","difficulty":44,"keyword":"sleep","popularity":61,"results":180,"suggestions":["sleep sounds","sleep app"]})");

  // A popularity that is not known, and an answer of another shape.
  fake.answers["research"] =
      json{{"detail", {{"popularity", {{"state", "pending"}, {"value", 9}}}, {"top", "x"}}}};
  // The value 9 is dropped because its state is not "known", and a "top" that is text gives an
  // empty list where the other absent fields give null.
  result = fake.run(research_keyword, {{"keyword", "sleep"}, {"country", "us"}}, library()).value();
  EXPECT_EQ(
      result.dump(),
      R"({"country":null,"difficulty":null,"keyword":null,"popularity":null,"results":null,"suggestions":null,"top_apps":[]})");
}

TEST(ResearchKeyword, RefusesABlankKeywordAndPassesRequestErrorsOn) {
  RecordingCall fake;
  EXPECT_EQ(failure(fake.run(research_keyword, {{"keyword", "  "}, {"country", "us"}}, library())),
            "`keyword` is missing.");
  EXPECT_EQ(fake.args_of("research"), "not called");
  // The table gives this error whatever the keyword's length, so the check is that the tool sends
  // a 101-letter keyword on and hands the error text back unchanged.
  fake.answers["research"] =
      std::unexpected(std::string("VALIDATION_FAILED: Type a keyword, at most 100 characters."));
  EXPECT_EQ(failure(fake.run(research_keyword,
                             {{"keyword", std::string(101, 'a')}, {"country", "us"}}, library())),
            "VALIDATION_FAILED: Type a keyword, at most 100 characters.");
}

TEST(SuggestKeywords, AnswersTheHintsWhole) {
  // An empty list of hints has to stay an empty list and not turn into null or an error.
  for (const json& hints : {json::array(), json{"sleep", "sleep sounds"}}) {
    RecordingCall fake;
    fake.answers["hints"] = hints;
    json result =
        fake.run(suggest_keywords, {{"start", " sle "}, {"country", "GB"}}, library()).value();
    EXPECT_EQ(result, (json{{"suggestions", hints}}));
    EXPECT_EQ(fake.args_of("hints"), (json{{"country", "gb"}, {"text", "sle"}}));
  }
  RecordingCall fake;
  EXPECT_EQ(failure(fake.run(suggest_keywords, {{"start", 3}, {"country", "us"}}, library())),
            "`start` is missing.");
}

// places[i] belongs to apps[i]: in "rain", 3 is Sleep Well's place, 0 and 8 are both Calm's, and
// null belongs to the app whose name is a number. The last row has "why" as text and fewer places
// than there are apps.
json discover_answer() {
  return {
      {"apps", {{{"name", "Sleep Well"}}, {{"name", "Calm"}}, {{"name", 5}}, {{"name", "Calm"}}}},
      {"rows",
       {{{"text", "rain"},
         {"why", {"rivals", "text"}},
         {"popularity", {{"state", "known"}, {"value", 30}}},
         {"difficulty", 12},
         {"places", {3, 0, nullptr, 8}}},
        {{"text", "noise"}, {"why", {"yours"}}, {"places", {0, 2.5}}},
        {{"text", "white noise"}, {"why", "rivals"}, {"places", {1}}}}},
      {"reading", true}};
}

TEST(RankedKeywords, AsksDiscoverAndShowsThePlacesByAppName) {
  RecordingCall fake;
  fake.answers["discover"] = discover_answer();
  json result = fake.run(ranked_keywords, {{"app", 1}}, library()).value();
  EXPECT_EQ(fake.args_of("discover"), (json{{"country", "fr"}, {"product", 1}}));
  EXPECT_EQ(result["total"], 3);
  EXPECT_EQ(result["still_reading"], true);
  // Calm twice: the later one stands; a name that is no text is listed as "".
  EXPECT_EQ(
      result["rows"][0].dump(),
      R"({"difficulty":12,"keyword":"rain","popularity":30,"ranks":{"":"not checked","Calm":8,"Sleep Well":3},"why":["rivals","text"]})");
  // A place of 0 reads as not in the results, while 2.5 is no whole number and reads as not
  // checked. The row has two places, so the apps after the second add nothing.
  EXPECT_EQ(result["rows"][1]["ranks"].dump(),
            R"({"Calm":"not checked","Sleep Well":"not in the results"})");
  EXPECT_EQ(result["rows"][1]["popularity"], nullptr);
  EXPECT_EQ(result["rows"][2]["ranks"].dump(), R"({"Sleep Well":1})");

  fake.seen.clear();
  fake.answers["discover"] = json::object();
  result = fake.run(ranked_keywords, {{"app", 2}, {"country", " DE "}}, library()).value();
  EXPECT_EQ(fake.args_of("discover"), (json{{"country", "de"}, {"product", 2}}));
  EXPECT_EQ(result.dump(), R"({"next_offset":null,"rows":[],"still_reading":null,"total":0})");
  fake.seen.clear();
  (void)fake.run(ranked_keywords, {{"app", 2}}, library());
  EXPECT_EQ(fake.args_of("discover"), (json{{"country", "us"}, {"product", 2}}));
}

// The filter is trimmed but keeps its case, and a blank or non-text one keeps all rows. "rivals"
// finds "rain" alone, because "white noise" has its "why" as text and not as a list. With limit 1
// and offset 1 the second of three rows is shown and the next offset is 2.
TEST(RankedKeywords, FiltersByWhyBeforePaging) {
  struct Case {
    json args;
    std::vector<std::string> kept;
    json next;
  } cases[] = {
      {{{"why", "rivals"}}, {"rain"}, nullptr},
      {{{"why", " rivals "}}, {"rain"}, nullptr},
      {{{"why", "Rivals"}}, {}, nullptr},
      {{{"why", "  "}}, {"rain", "noise", "white noise"}, nullptr},
      {{{"why", 3}}, {"rain", "noise", "white noise"}, nullptr},
      {{{"limit", 1}, {"offset", 1}}, {"noise"}, 2},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    fake.answers["discover"] = discover_answer();
    json args = c.args;
    args["app"] = 1;
    json result = fake.run(ranked_keywords, args, library()).value();
    std::vector<std::string> kept;
    for (const json& row : result["rows"]) kept.push_back(row["keyword"]);
    EXPECT_EQ(kept, c.kept) << c.args.dump();
    EXPECT_EQ(result["next_offset"], c.next) << c.args.dump();
  }
  RecordingCall fake;
  EXPECT_EQ(failure(fake.run(ranked_keywords, {{"app", 9}}, library())),
            "There is no app with the id 9. Use list_apps.");
  EXPECT_EQ(failure(fake.run(ranked_keywords, {{"app", "1"}}, library())),
            "`app` has to be a whole number.");
  EXPECT_EQ(fake.seen.size(), 2U);  // the library only, twice
}

}  // namespace
}  // namespace quorvix::mcp::testing
