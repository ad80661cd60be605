/*
 * Checks the helpers that tools share for reading arguments, finding an app and its competitor,
 * paging rows and turning stored values into shown ones, then call_tool, which fetches the library
 * before a tool's steps run. Most tests call a helper directly on small json values; the last one
 * goes through RecordingCall to see the requests. Failure texts are compared in full, so new
 * wording in a helper has to be carried over here.
 */
#include <gtest/gtest.h>

#include "mcp/tests/tools/recording_call.h"
#include "mcp/tools/frame.h"

namespace quorvix::mcp::testing {
namespace {

using nlohmann::json;

TEST(ToolReaders, ReadWholeNumbersOnly) {
  // 3.0 and 1e3 are stored as floating point and refused although their value is whole. 1 << 63 is
  // one more than the largest int64, so it must be refused rather than wrap to a negative number.
  struct Case {
    json value;
    std::optional<std::int64_t> read;
  } cases[] = {
      {3, 3},
      {-4, -4},
      {3.0, std::nullopt},
      {"3", std::nullopt},
      {1e3, std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json(std::uint64_t{1} << 63), std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = tool_int(json{{"app", c.value}}, "app");
    if (c.read) {
      // value_or keeps a failed read from throwing; -99 is not expected in any row, so it shows up
      // as a mismatch.
      EXPECT_EQ(read.value_or(-99), *c.read) << c.value.dump();
    } else {
      EXPECT_EQ(failure(read), "`app` has to be a whole number.") << c.value.dump();
    }
  }
}

TEST(ToolReaders, TrimTextsAndTreatBlankAsAbsent) {
  EXPECT_EQ(tool_text(json{{"keyword", "  sleep  "}}, "keyword").value_or(""), "sleep");
  // Blank text, a wrong type and null are all treated like a key that is not there.
  for (const json& given : {json("   "), json(5), json(nullptr)}) {
    EXPECT_EQ(failure(tool_text(json{{"keyword", given}}, "keyword")), "`keyword` is missing.");
    EXPECT_FALSE(tool_text_opt(json{{"keyword", given}}, "keyword"));
  }
  // Lower-casing has to reach beyond ASCII: "Ä" becomes "ä".
  EXPECT_EQ(tool_lower_opt(json{{"tag", " ÄRGER "}}, "tag").value_or(""), "ärger");

  using V = std::vector<std::string>;
  EXPECT_EQ(tool_texts(json{{"k", "a, b,,c"}}, "k"), (V{"a", "b", "c"}));
  // An array is taken as well as a comma list. Items that are blank or not text are skipped, but
  // duplicates stay, as the next check shows.
  EXPECT_EQ(tool_texts(json{{"k", json::array({" a", "b", "", "c", 5})}}, "k"), (V{"a", "b", "c"}));
  EXPECT_EQ(tool_texts(json{{"k", json::array({"a", "a"})}}, "k"), (V{"a", "a"}));
  EXPECT_EQ(tool_texts(json{{"k", 5}}, "k"), V{});
  EXPECT_EQ(country_codes({"DE", "usa", "u", "Fr"}), (V{"de", "fr"}));
}

// The order is the given country, then the app's first one, then "us" when the app has none.
TEST(ToolReaders, FallBackToTheAppsFirstCountryAndTheIphone) {
  const json product = {{"countries", {"fr", "us"}}};
  EXPECT_EQ(tool_country(json{{"country", " DE "}}, product), "de");
  EXPECT_EQ(tool_country(json::object(), product), "fr");
  EXPECT_EQ(tool_country(json{{"country", "  "}}, json{{"countries", json::array()}}), "us");
  EXPECT_EQ(tool_device(json::object()), "iphone");
  // Not lower-cased: the request method's own reader refuses it.
  EXPECT_EQ(tool_device(json{{"device", " iPad "}}), "iPad");
}

TEST(ToolResolvers, FindTheAppAndTheCompetitor) {
  const json library = {
      {"products",
       {{{"id", 1},
         {"name", "Sleep Well"},
         {"ios", {{"id", 10}, {"key", "111"}}},
         {"rivals",
          {{{"id", 9}, {"name", "Calm"}, {"ios", nullptr}, {"play", {{"id", 20}}}},
           {{"id", 8}, {"name", 4}, {"ios", nullptr}, {"play", nullptr}}}}},
        {{"id", 2}, {"name", "Idea"}, {"ios", nullptr}, {"play", nullptr}}}}};
  EXPECT_EQ(failure(tool_app(json{{"app", 999}}, library)),
            "There is no app with the id 999. Use list_apps.");
  EXPECT_EQ(failure(tool_app(json{{"app", "1"}}, library)), "`app` has to be a whole number.");
  const json product = tool_app(json{{"app", 1}}, library).value();

  EXPECT_EQ(failure(tool_target(json{{"competitor", 3}}, product)),
            "\"Sleep Well\" has no competitor with the id 3. Use list_apps.");
  EXPECT_EQ(failure(tool_target(json{{"competitor", 3}}, json::object())),
            "null has no competitor with the id 3. Use list_apps.");
  // A competitor given as text is not a whole number and counts as absent, so the target is the
  // app itself. `app` is stricter: "1" is an error there.
  auto own = tool_target(json{{"competitor", "9"}}, product).value();
  EXPECT_EQ(own.name, "Sleep Well");
  EXPECT_EQ(own.store_app["id"], 10);
  auto rival = tool_target(json{{"competitor", 9}}, product).value();
  EXPECT_EQ(rival.name, "Calm");
  EXPECT_EQ(rival.store_app["id"], 20);  // only on Google Play
  // This rival's name is the number 4. It is read as empty text, so the message starts with the
  // space.
  EXPECT_EQ(failure(tool_target(json{{"competitor", 8}}, product)), " is not in a store yet.");
  EXPECT_EQ(failure(tool_target(json::object(), find_product(library, 2).value())),
            "Idea is not in a store yet.");
}

TEST(ToolLists, PageRows) {
  // Each row's value is its own index, so the first row of a page also proves the offset.
  json rows = json::array();
  for (int i = 0; i < 230; ++i) rows.push_back(i);
  // A limit of 0 is raised to 1, while negative numbers and values that are not whole fall back to
  // 100 rows from offset 0. next is null once the page reaches the end: 200 + 30 is 230, so
  // nothing follows.
  struct Case {
    json args;
    std::size_t count;
    json first;
    json next;
  } cases[] = {
      {json::object(), 100, 0, 100},
      {{{"offset", 200}}, 30, 200, nullptr},
      {{{"offset", 500}}, 0, nullptr, nullptr},
      {{{"limit", 0}}, 1, 0, 1},
      {{{"limit", 1000}}, 230, 0, nullptr},
      {{{"limit", -5}, {"offset", -1}}, 100, 0, 100},
      {{{"limit", 10.0}, {"offset", "20"}}, 100, 0, 100},
      {{{"limit", 10}, {"offset", 225}}, 5, 225, nullptr},
  };
  for (const Case& c : cases) {
    json page = page_rows(c.args, rows);
    EXPECT_EQ(page["total"], 230) << c.args.dump();
    EXPECT_EQ(page["rows"].size(), c.count) << c.args.dump();
    // An empty page has no first row, so null stands in for it and matches the nullptr in the
    // table.
    EXPECT_EQ(page["rows"].empty() ? json() : page["rows"][0], c.first) << c.args.dump();
    EXPECT_EQ(page["next_offset"], c.next) << c.args.dump();
  }
  json many = json::array();
  for (int i = 0; i < 600; ++i) many.push_back(i);
  // Needs more than 500 rows to show the upper limit, which the 230 above cannot reach.
  EXPECT_EQ(page_rows(json{{"limit", 1000}}, many)["rows"].size(), 500U);
}

TEST(ToolValues, ShowPlacesRanksAndClippedTexts) {
  EXPECT_EQ(shown_rank(json{{"state", "ranked"}, {"rank", 4}, {"total", 200}}), 4);
  EXPECT_EQ(shown_rank(json{{"state", "not_in_results"}, {"total", 200}}), "not in the results");
  for (const json& other :
       {json{{"state", "failed"}}, json{{"state", "never_checked"}}, json::object(), json(3)}) {
    EXPECT_EQ(shown_rank(other), "not checked") << other.dump();
  }

  EXPECT_EQ(place_value(7), 7);
  EXPECT_EQ(place_value(-2), -2);
  EXPECT_EQ(place_value(0), "not in the results");
  // Only a whole 0 means not in the results; a value that cannot be read as an int64 means no
  // check was made.
  for (const json& other : {json(nullptr), json(2.5), json("3"), json(std::uint64_t{1} << 63)}) {
    EXPECT_EQ(place_value(other), "not checked") << other.dump();
  }

  EXPECT_EQ(known_value(json{{"state", "known"}, {"value", 41}}), 41);
  // The value is dropped unless the state is "known", even when one is present.
  EXPECT_EQ(known_value(json{{"state", "not_covered"}, {"value", 41}}), nullptr);
  EXPECT_EQ(known_value(json(41)), nullptr);

  // Characters, not bytes: "é" is two bytes.
  EXPECT_EQ(clip_text("ééééé", 3), "ééé\u2026");
  EXPECT_EQ(clip_text("ééé", 3), "ééé");
  // Text inside an array is left alone: only a plain string is clipped.
  EXPECT_EQ(clip_text(json::array({"ééééé"}), 3), json::array({"ééééé"}));
  EXPECT_EQ(clip_text(nullptr, 3), nullptr);
  EXPECT_EQ(cut_chars("ağaç", 2), "ağ");
}

// Steps that return what they were handed, so a test can see which library and arguments call_tool
// passed on.
ToolResult echo_args(const EngineCall&, const json& args, const json& library) {
  return json{{"args", args}, {"library", library}};
}

TEST(ToolFrame, FetchesTheLibraryFirstAndPassesItsFailureOnUnchanged) {
  RecordingCall fake;
  fake.answers["library"] = std::unexpected(std::string("DATA_DAMAGED: The data file is damaged."));
  EXPECT_EQ(failure(call_tool(fake.call(), json::object(), echo_args)),
            "DATA_DAMAGED: The data file is damaged.");
  // Just the library request was made, and it carries null arguments; the caller's own are not
  // sent with it.
  ASSERT_EQ(fake.seen.size(), 1U);
  EXPECT_EQ(fake.seen[0].method, "library");
  EXPECT_EQ(fake.seen[0].args, nullptr);

  json answer = fake.run(echo_args, json{{"x", 1}}, json{{"products", json::array()}}).value();
  EXPECT_EQ(answer["library"], (json{{"products", json::array()}}));
}

}  // namespace
}  // namespace quorvix::mcp::testing
