/*
 * Checks the tools that show store pages: store_page, similar_apps and page_changes. The first two
 * shape the same "sides" answer, one into full page rows and the other into bare lists of
 * neighbours. page_changes first turns the app or competitor into a store entry id and then asks
 * for that id's changes. The tests pin the arguments sent, the clipping of long texts, the
 * handling of absent pages and the wording of refusals.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/page_tools.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

json entry(int id, const char* store) {
  return {{"id", id}, {"store", store}, {"key", "k"}, {"name", "N"}};
}

// Idea (6) is a competitor without any store entry, and Bare (2) has neither countries nor rivals.
// They drive the "not in a store" refusal and the fallback country.
json library() {
  return {{"products",
           {{{"id", 1},
             {"name", "Sleep Well"},
             {"countries", {"fr", "us"}},
             {"ios", entry(10, "ios")},
             {"rivals",
              {{{"id", 5}, {"name", "Calm"}, {"ios", entry(11, "ios")}},
               {{"id", 6}, {"name", "Idea"}, {"ios", nullptr}, {"play", nullptr}}}}},
            {{"id", 2}, {"name", "Bare"}, {"ios", entry(20, "ios")}}}}};
}

// Each "é" takes two bytes in UTF-8, so chars(1500) is 3000 bytes long. Clipping that counted
// bytes instead of characters would cut too early, or through the middle of a character, and fail
// the comparisons.
std::string chars(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "é";
  return text;
}

// The description is one character over its limit of 1500. The three sides cover a full page, a
// null page and no page member at all. The icon and developer are there to show that they are not
// passed on.
json sides_answer() {
  json info = {{"description", chars(1501)},
               {"whatsNew", chars(500)},
               {"languages", {"EN", "DE"}},
               {"price", 0},
               {"rating", 4.6},
               {"ratings", 900},
               {"screenshots", {"a", "b", "c"}},
               {"subtitle", "Sleep better"},
               {"updated", "2026-11-30"},
               {"version", "2.1"},
               {"icon", "i"},
               {"developer", "Dev"}};
  return json::array(
      {{{"app", {{"name", "Sleep Well"}}},
        {"rivalId", nullptr},
        {"page",
         {{"info", info}, {"similar", {{{"name", "Calm"}, {"developer", "Calm Inc"}, {"id", 3}}}}}},
        {"ratingsMonth", 12},
        {"ahead", nullptr}},
       {{"app", {{"name", "Calm"}}},
        {"rivalId", 5},
        {"page", nullptr},
        {"ratingsMonth", 0},
        {"ahead", 4}},
       {{"app", {{"name", "Rest"}}}, {"rivalId", 7}, {"ahead", 1}}});
}

TEST(StorePage, ShowsTheAppThenItsCompetitorsWithClippedTexts) {
  RecordingCall fake;
  fake.answers["sides"] = sides_answer();
  json result = fake.run(store_page, {{"app", 1}}, library()).value();
  EXPECT_EQ(fake.args_of("sides"), (json{{"country", "fr"}, {"product", 1}}));
  const json& pages = result["pages"];
  ASSERT_EQ(pages.size(), 3U);
  // Of 1501 characters 1500 are kept, and the ellipsis is added on top of them, so a clipped text
  // is one character longer than the limit.
  EXPECT_EQ(pages[0]["description"], chars(1500) + "…");
  EXPECT_EQ(pages[0]["whats_new"], chars(500));
  // Works on a copy: the two long texts are checked above and removed here, so that the rest can
  // be compared as one readable string.
  json own = pages[0];
  own.erase("description");
  own.erase("whats_new");
  EXPECT_EQ(
      own.dump(),
      R"({"ahead_of_you_on":null,"app":"Sleep Well","competitor":null,"languages":["EN","DE"],"new_ratings_30_days":12,"price":0,"rating":4.6,"ratings":900,"screenshots":3,"subtitle":"Sleep better","updated":"2026-11-30","version":"2.1"})");
  // A null page gives null details, but the screenshots are a count and become 0. The 0 new
  // ratings come from the side itself and must not turn into null.
  EXPECT_EQ(
      pages[1].dump(),
      R"({"ahead_of_you_on":4,"app":"Calm","competitor":5,"description":null,"languages":null,"new_ratings_30_days":0,"price":null,"rating":null,"ratings":null,"screenshots":0,"subtitle":null,"updated":null,"version":null,"whats_new":null})");
  EXPECT_EQ(pages[2]["competitor"], 7);
  // This side has no ratingsMonth, which reads as unknown and not as 0.
  EXPECT_EQ(pages[2]["new_ratings_30_days"], nullptr);
}

// The country is trimmed and lowercased. A blank one counts as not given and falls back to the
// app's first country, and an app without countries falls back to "us".
TEST(StorePage, ReadsTheCountryAsEveryToolDoes) {
  struct Case {
    json args;
    json sent;
  } cases[] = {
      {{{"app", 1}}, {{"country", "fr"}, {"product", 1}}},
      {{{"app", 1}, {"country", " DE "}}, {{"country", "de"}, {"product", 1}}},
      {{{"app", 1}, {"country", "  "}}, {{"country", "fr"}, {"product", 1}}},
      {{{"app", 2}}, {{"country", "us"}, {"product", 2}}},
  };
  // Both tools go through the same cases, so a change to how one of them picks the country or the
  // app shows up here.
  for (ToolSteps tool : {store_page, similar_apps}) {
    for (const Case& c : cases) {
      RecordingCall fake;
      (void)fake.run(tool, c.args, library());
      EXPECT_EQ(fake.args_of("sides"), c.sent) << c.args.dump();
    }
    RecordingCall fake;
    // The engine's error passes through unchanged, whereas the unknown app 4 below gets the tool's
    // own message.
    fake.answers["sides"] = std::unexpected(std::string("NOT_FOUND: That app is gone."));
    EXPECT_EQ(failure(fake.run(tool, {{"app", 1}}, library())), "NOT_FOUND: That app is gone.");
    EXPECT_EQ(failure(fake.run(tool, {{"app", 4}}, library())),
              "There is no app with the id 4. Use list_apps.");
  }
}

// The id in the similar list is dropped. Sides whose page is null or absent stay in the result
// with an empty list, so each side can still be told apart.
TEST(SimilarApps, GivesOnlyNamesAndDevelopers) {
  RecordingCall fake;
  fake.answers["sides"] = sides_answer();
  json result = fake.run(similar_apps, {{"app", 1}}, library()).value();
  EXPECT_EQ(
      result.dump(),
      R"({"next_to":[{"app":"Sleep Well","similar":[{"developer":"Calm Inc","name":"Calm"}]},{"app":"Calm","similar":[]},{"app":"Rest","similar":[]}]})");
  // An object where a list is expected is read as no sides, not as an error.
  fake.answers["sides"] = json::object();
  EXPECT_EQ(fake.run(similar_apps, {{"app", 1}}, library()).value().dump(), R"({"next_to":[]})");
}

// The limit defaults to 100 and is held to 1 to 500: 0 becomes 1 and 1000 becomes 500. Values that
// are not whole, not numbers or below zero give the default, so -3 leads to 100 and not to 1. The
// competitor in the last case changes the app id from 10 to 11.
TEST(PageChanges, AsksForTheTargetWithItsLimit) {
  struct Case {
    json args;
    json sent;
  } cases[] = {
      {{{"app", 1}}, {{"app", 10}, {"limit", 100}}},
      {{{"app", 1}, {"limit", 0}}, {{"app", 10}, {"limit", 1}}},
      {{{"app", 1}, {"limit", 1000}}, {{"app", 10}, {"limit", 500}}},
      {{{"app", 1}, {"limit", 2.5}}, {{"app", 10}, {"limit", 100}}},
      {{{"app", 1}, {"limit", -3}}, {{"app", 10}, {"limit", 100}}},
      {{{"app", 1}, {"limit", "7"}}, {{"app", 10}, {"limit", 100}}},
      {{{"app", 1}, {"competitor", 5}, {"limit", 20}}, {{"app", 11}, {"limit", 20}}},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    (void)fake.run(page_changes, c.args, library());
    EXPECT_EQ(fake.args_of("page.changes"), c.sent) << c.args.dump();
  }
}

// The before texts sit on both sides of the limit: 601 characters are cut to 600 and an ellipsis,
// 600 stay whole.
TEST(PageChanges, ShowsTheChangesUnderTheTargetsName) {
  RecordingCall fake;
  fake.answers["page.changes"] = json::array({{{"id", 3},
                                               {"day", "2026-12-02"},
                                               {"country", "us"},
                                               {"what", "subtitle"},
                                               {"before", chars(601)},
                                               {"after", chars(600)}},
                                              {{"id", 2},
                                               {"day", "2026-12-01"},
                                               {"country", "de"},
                                               {"what", "icon"},
                                               {"before", nullptr},
                                               {"after", nullptr}}});
  json result = fake.run(page_changes, {{"app", 1}, {"competitor", 5}}, library()).value();
  // With a competitor given, the result is headed by the competitor's name and not by that of the
  // user's app.
  EXPECT_EQ(result["app"], "Calm");
  ASSERT_EQ(result["changes"].size(), 2U);
  EXPECT_EQ(result["changes"][0]["before"], chars(600) + "…");
  EXPECT_EQ(result["changes"][0]["after"], chars(600));
  // Null texts stay null through the clipping, and the change's id is left out.
  EXPECT_EQ(result["changes"][1].dump(),
            R"({"after":null,"before":null,"country":"de","day":"2026-12-01","what":"icon"})");

  // Two different refusals: 9 is not among the competitors, while 6 is but has no store entry to
  // ask about.
  EXPECT_EQ(failure(fake.run(page_changes, {{"app", 1}, {"competitor", 9}}, library())),
            R"("Sleep Well" has no competitor with the id 9. Use list_apps.)");
  EXPECT_EQ(failure(fake.run(page_changes, {{"app", 1}, {"competitor", 6}}, library())),
            "Idea is not in a store yet.");
}

}  // namespace
}  // namespace quorvix::mcp::testing
