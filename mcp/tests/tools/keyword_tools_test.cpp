/*
 * Runs list_apps, get_overview, list_keywords and keyword_history against prepared engine answers,
 * and checks both the request each tool sends and the JSON it shapes. A test puts replies into a
 * RecordingCall under the engine's method name, runs the tool with the fixed library, then reads
 * the sent arguments back with args_of or the whole log in `seen`. Replies have to be in place
 * before the run that needs them. The keyword tests share keywords_answer(), whose gaps and
 * unknown ids are deliberate. The dump() comparisons rely on nlohmann::json writing object keys in
 * sorted order.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/keyword_tools.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

// Builds a store entry. The number is what keyword_history sends to the engine as an app id, while
// the key comes out of list_apps as store_id. The null category has to survive into the output.
json app(int id, const char* key) {
  return {{"id", id}, {"key", key}, {"name", "N"}, {"developer", "D"}, {"category", nullptr}};
}

// Sleep Well (1) on the App Store with two competitors, an idea (2), an unreleased app on
// Google Play only (3).
json library() {
  // The entries are uneven on purpose: product 2 has no countries or rivals, and product 3 carries
  // a text where the rivals list belongs. France stands first in the countries of product 1, which
  // makes it the default country in the tests below.
  return {{"products",
           {{{"id", 1},
             {"name", "Sleep Well"},
             {"tagline", "sleep better"},
             {"kind", "app"},
             {"ios", app(10, "111")},
             {"play", nullptr},
             {"countries", {"fr", "us"}},
             {"keywords", 12},
             {"paused", true},
             {"rivals",
              {{{"id", 5}, {"name", "Calm"}, {"ios", app(11, "222")}, {"play", nullptr}},
               {{"id", 6}, {"name", "Droid"}, {"ios", nullptr}, {"play", app(12, "com.d")}}}}},
            {{"id", 2}, {"name", "Idea"}, {"kind", "idea"}, {"ios", nullptr}, {"play", nullptr}},
            {{"id", 3},
             {"name", "Soon"},
             {"kind", "unreleased"},
             {"play", app(13, "com.soon")},
             {"rivals", "not a list"}}}}};
}

// Compares complete rows, so a key added, dropped or renamed by list_apps fails here.
TEST(ListApps, ShapesEveryProduct) {
  RecordingCall fake;
  json apps = fake.run(list_apps, json::object(), library()).value()["apps"];
  ASSERT_EQ(apps.size(), 3U);
  EXPECT_EQ(
      apps[0].dump(),
      R"({"about":"sleep better","app_store":{"category":null,"developer":"D","name":"N","store_id":"111"},"competitors":[{"app_store":{"category":null,"developer":"D","name":"N","store_id":"222"},"id":5,"name":"Calm"},{"app_store":null,"id":6,"name":"Droid"}],"countries":["fr","us"],"google_play":null,"id":1,"keywords":12,"kind":"app","name":"Sleep Well","paused":true})");
  // Absent single values come out as null, but absent competitors come out as an empty list, so a
  // reader can loop over them without a check.
  EXPECT_EQ(
      apps[1].dump(),
      R"({"about":null,"app_store":null,"competitors":[],"countries":null,"google_play":null,"id":2,"keywords":null,"kind":"idea","name":"Idea","paused":null})");
  // The stored kind "unreleased" is reworded for the reader, while "app" and "idea" above pass
  // through unchanged.
  EXPECT_EQ(apps[2]["kind"], "not released yet");
  EXPECT_EQ(apps[2]["google_play"]["store_id"], "com.soon");
  // The rivals of this product are a text, which reads as no competitors instead of failing the
  // whole answer.
  EXPECT_EQ(apps[2]["competitors"], json::array());
  EXPECT_EQ(fake.seen.size(), 1U);  // the library only

  // A library without a products member still gives a well-formed, empty result.
  EXPECT_EQ(fake.run(list_apps, json::object(), json::object()).value().dump(), R"({"apps":[]})");
}

// Whole numbers are brought into 1 to 365: 0 and -3 become 1, and 1000 becomes 365. A fraction
// such as 0.5 is not rounded but replaced by the default of 7. The app "12" goes out as the text
// it came in, unlike in list_keywords, which refuses it.
TEST(GetOverview, SendsTheAppAsGivenAndBoundsTheDays) {
  struct Case {
    json args;
    json product;
    int days;
  } cases[] = {
      {json::object(), nullptr, 7},     {{{"days", 0}}, nullptr, 1},
      {{{"days", -3}}, nullptr, 1},     {{{"days", 0.5}}, nullptr, 7},
      {{{"days", 1000}}, nullptr, 365}, {{{"app", "12"}, {"days", 30}}, "12", 30},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    json result = fake.run(get_overview, c.args, library()).value();
    // The whole argument object is compared, so a call without an app has to send product as null
    // and not leave it out.
    EXPECT_EQ(fake.args_of("overview"), (json{{"days", c.days}, {"product", c.product}}))
        << c.args.dump();
    EXPECT_EQ(result["days"], c.days);
  }
}

// Product 1 is in the library and 77 is not, which separates a row that can be named from one that
// cannot. The 80 rows lie above the limit of 50.
TEST(GetOverview, NamesTheAppsAndKeepsFiftyRows) {
  RecordingCall fake;
  json up = json::array();
  for (int i = 0; i < 80; ++i) {
    up.push_back({{"text", "k" + std::to_string(i)},
                  {"productId", i == 0 ? 1 : 77},
                  {"country", "us"},
                  {"before", 12},
                  {"now", 3}});
  }
  // The "gone" member has the wrong type and several other lists are absent, so the shaping has to
  // cope with both in one answer.
  fake.answers["overview"] = json{
      {"up", up},
      {"gone", "broken"},
      {"rivals", {{{"app", {{"name", "Calm"}}}, {"text", "new icon"}, {"day", "2026-12-01"}}}}};
  json result = fake.run(get_overview, json::object(), library()).value();
  ASSERT_EQ(result["up"].size(), 50U);
  EXPECT_EQ(result["up"][0].dump(),
            R"({"app":"Sleep Well","before":12,"country":"us","keyword":"k0","now":3})");
  // A row of an unknown product is kept with a null name, so the movement itself is not lost.
  EXPECT_EQ(result["up"][1]["app"], nullptr);
  // Fed by "gone": the text there is read as an empty list.
  EXPECT_EQ(result["left_the_results"], json::array());
  EXPECT_EQ(result["entered_top_10"], json::array());
  EXPECT_EQ(result["competitors"].dump(),
            R"([{"app":"Calm","day":"2026-12-01","what":"new icon"}])");

  RecordingCall failing;
  // An engine error has to reach the caller word for word, with its code in front.
  failing.answers["overview"] =
      std::unexpected(std::string("VALIDATION_FAILED: Something in that request was not right."));
  EXPECT_EQ(failure(failing.run(get_overview, json{{"app", "12"}}, library())),
            "VALIDATION_FAILED: Something in that request was not right.");
}

// The first row is full, the other two lack most members and cover the other rank states. Tag 9 of
// the first row has no entry in the tag list, and only apps 40 and 42 have names, so lookups that
// find nothing are part of the data.
json keywords_answer() {
  json top = json::array();
  // Eight ids, 40 to 47, are more than the five that a shaped row shows.
  for (int i = 40; i < 48; ++i) top.push_back(i);
  return {{"rows",
           {{{"queryId", 70},
             {"text", "Sleep"},
             {"translation", nullptr},
             {"popularity", {{"state", "known"}, {"value", 41}}},
             {"difficulty", {{"value", 33}}},
             {"rank", {{"state", "ranked"}, {"rank", 4}, {"total", 200}}},
             {"change", -2},
             {"total", 200},
             {"tags", {1, 9}},
             {"note", "main"},
             {"addedBy", "you"},
             {"top", top}},
            {{"queryId", 71},
             {"text", "calm"},
             {"popularity", {{"state", "none"}}},
             {"rank", {{"state", "not_in_results"}}},
             {"tags", {2}}},
            {{"queryId", 72}, {"text", "rain"}, {"rank", {{"state", "failed"}}}}}},
          {"tags", {{{"id", 1}, {"name", "brand"}}, {{"id", 2}, {"name", "Ärger"}}}},
          {"apps", {{"40", {{"name", "First"}}}, {"42", {{"name", "Third"}}}}}};
}

TEST(ListKeywords, AsksForTheAppsCountryAndShapesTheRows) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  json result = fake.run(list_keywords, json{{"app", 1}}, library()).value();
  // Without a country argument the first one of the app is used, here "fr", and without a device
  // the platform is "iphone".
  EXPECT_EQ(fake.args_of("keywords"),
            (json{{"country", "fr"}, {"platform", "iphone"}, {"product", 1}}));
  EXPECT_EQ(result["country"], "fr");
  EXPECT_EQ(result["total"], 3);
  EXPECT_EQ(result["next_offset"], nullptr);
  // Ids turn into names by position: tags 1 and 9 give "brand" and null, and the top ids 40 to 44
  // give First, null, Third, null, null. The nulls hold their places, so the third name still
  // means third place.
  EXPECT_EQ(
      result["rows"][0].dump(),
      R"({"added_by":"you","change":-2,"difficulty":33,"first_apps":["First",null,"Third",null,null],"keyword":"Sleep","means":null,"note":"main","popularity":41,"rank":4,"results":200,"tags":["brand",null]})");
  // A rank is a number when ranked, and otherwise one of two texts that keep "looked and not
  // found" apart from "no usable check".
  EXPECT_EQ(result["rows"][1]["rank"], "not in the results");
  EXPECT_EQ(result["rows"][1]["popularity"], nullptr);
  EXPECT_EQ(result["rows"][2]["rank"], "not checked");
  EXPECT_EQ(result["rows"][2]["tags"], json::array());

  // Empties the log so that args_of can only find the request of the second run.
  fake.seen.clear();
  (void)fake.run(list_keywords, json{{"app", 1}, {"country", " DE "}, {"device", "iPad"}},
                 library());
  // The country is trimmed and lowercased, while the device is passed on exactly as written.
  EXPECT_EQ(fake.args_of("keywords"),
            (json{{"country", "de"}, {"platform", "iPad"}, {"product", 1}}));
}

// A tag is matched by name after trimming, with case ignored for A to Z only. A blank tag, or one
// that is not a text such as 5, means no filter, so all three rows stay.
TEST(ListKeywords, FiltersByTagBeforePaging) {
  struct Case {
    json tag;
    std::vector<std::string> kept;
  } cases[] = {
      {"Brand", {"Sleep"}},
      {" brand ", {"Sleep"}},
      {"ärger", {}},  // only A to Z ignore case
      {"Ärger", {"calm"}},
      {"  ", {"Sleep", "calm", "rain"}},
      {5, {"Sleep", "calm", "rain"}},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    fake.answers["keywords"] = keywords_answer();
    json result = fake.run(list_keywords, json{{"app", 1}, {"tag", c.tag}}, library()).value();
    std::vector<std::string> kept;
    for (const json& row : result["rows"]) kept.push_back(row["keyword"]);
    EXPECT_EQ(kept, c.kept) << c.tag.dump();
    // The total counts the rows left by the filter, which is what a caller needs to page through
    // them.
    EXPECT_EQ(result["total"], c.kept.size());
  }
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  // Three rows with a limit of 2 leave one over, so the next page starts at offset 0 + 2 = 2.
  json page = fake.run(list_keywords, json{{"app", 1}, {"limit", 2}}, library()).value();
  EXPECT_EQ(page["rows"].size(), 2U);
  EXPECT_EQ(page["next_offset"], 2);
}

// The id has to be a JSON integer: 12.0 is refused although its value is whole, because it is
// stored as a floating-point number.
TEST(ListKeywords, RefusesAnAppItCannotFind) {
  struct Case {
    json app;
    std::string error;
  } cases[] = {
      {"12", "`app` has to be a whole number."},
      {12.0, "`app` has to be a whole number."},
      {999, "There is no app with the id 999. Use list_apps."},
  };
  for (const Case& c : cases) {
    RecordingCall fake;
    EXPECT_EQ(failure(fake.run(list_keywords, json{{"app", c.app}}, library())), c.error);
    // Only the library was read, so the refusal comes before any request for keywords.
    EXPECT_EQ(fake.seen.size(), 1U);
  }
}

TEST(KeywordHistory, AsksForTheTrackedQueryWithUpToSixApps) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  fake.answers["keyword.history"] =
      json{{"from", "2026-09-01"},
           {"to", "2026-12-01"},
           {"best", 2},
           {"firstDay", "2026-08-01"},
           {"series", {{{"app", {{"name", "N"}}}, {"points", {0, nullptr, 12}}}}},
           {"markers", {{{"day", "2026-11-02"}, {"kind", "release"}, {"text", "1.2"}, {"x", 1}}}}};
  // The keyword is trimmed and matched without regard to case, so " SLEEP " finds the row "Sleep"
  // and its query 70. The result shows the tracked spelling, not the one typed.
  json result =
      fake.run(keyword_history, json{{"app", 1}, {"keyword", " SLEEP "}, {"days", 1}}, library())
          .value();
  // The app's own App Store id 10 comes first, then 11 for Calm. Droid is on Google Play only and
  // is left out. One day is raised to the minimum of 2.
  EXPECT_EQ(fake.args_of("keyword.history"),
            (json{{"apps", {10, 11}}, {"days", 2}, {"product", 1}, {"query", 70}}));
  // In the points a 0 means checked without being found and becomes a text, while null stays null
  // for a day without a rank. The extra member "x" of the marker is dropped.
  EXPECT_EQ(
      result.dump(),
      R"({"best":2,"country":"fr","events":[{"day":"2026-11-02","kind":"release","text":"1.2"}],"first_check":"2026-08-01","from":"2026-09-01","keyword":"Sleep","ranks":[{"app":"N","days":["not in the results",null,12]}],"to":"2026-12-01"})");

  // Own app on Google Play only, seven competitors on the App Store: the first six.
  json rivals = json::array();
  for (int i = 0; i < 7; ++i) rivals.push_back({{"id", i}, {"ios", app(100 + i, "k")}});
  json lib = {
      {"products", {{{"id", 4}, {"ios", nullptr}, {"play", app(1, "com.x")}, {"rivals", rivals}}}}};
  RecordingCall wide;
  wide.answers["keywords"] = keywords_answer();
  ASSERT_TRUE(wide.run(keyword_history, json{{"app", 4}, {"keyword", "calm"}}, lib));
  // With no App Store entry of its own the app gives up no slot: the ids 100 to 105 fill all six,
  // and 106 is cut.
  EXPECT_EQ(wide.args_of("keyword.history")["apps"], (json{100, 101, 102, 103, 104, 105}));
  EXPECT_EQ(wide.args_of("keyword.history")["days"], 90);
}

TEST(KeywordHistory, RefusesAKeywordItDoesNotTrack) {
  RecordingCall fake;
  fake.answers["keywords"] = keywords_answer();
  EXPECT_EQ(
      failure(fake.run(keyword_history, json{{"app", 1}, {"keyword", "focus app"}}, library())),
      "Not tracked: focus app");
  EXPECT_EQ(failure(fake.run(keyword_history, json{{"app", 1}, {"keyword", "  "}}, library())),
            "`keyword` is missing.");
  // Holds for both runs above: neither an untracked nor a blank keyword leads to a history
  // request.
  EXPECT_EQ(fake.args_of("keyword.history"), "not called");
}

}  // namespace
}  // namespace quorvix::mcp::testing
