/*
 * Tests the real tool table, tools(), on a server built over the fixture's engine. Calls go
 * through dispatch_rpc as a client's would, and the tests check which tools the settings let
 * through, how they are described, and what they return. Other tests read the table directly, to
 * check its rows against the engine's method table and to see which messages may be answered on
 * the reading thread. The settings are shared through engine_, so a change made with set applies
 * to the next call on the same server.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "engine/api/dispatch.h"
#include "engine/settings/settings_update.h"
#include "mcp/rpc.h"
#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

class Catalogue : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    // Needs the base SetUp first, because engine_ is dereferenced here.
    catalogue_ = std::make_unique<McpServer>(*engine_, tools());
  }
  json send(const std::string& method, json params = json::object()) {
    // A new, empty session for each call: nothing carries over from an earlier one, and the
    // client's name comes from the argument alone.
    std::optional<std::string> session;
    auto answer =
        dispatch_rpc(*catalogue_, "Cursor",
                     {{"id", 1}, {"method", method}, {"params", std::move(params)}}, session);
    // Without an answer, or with one that holds an error and no result, this gives null, so a
    // comparison on it fails in the test.
    return answer ? (*answer)["result"] : json();
  }
  json call(const std::string& name, json args) {
    return send("tools/call", {{"name", name}, {"arguments", std::move(args)}});
  }
  void set(json changes) {
    // Settings that are not named keep their values, which the counts below rely on. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), std::move(changes)));
  }
  std::unique_ptr<McpServer> catalogue_;
};

TEST_F(Catalogue, ListsWhatTheSettingsAllowReadFreshAtEachCall) {
  auto names = [&] {
    std::set<std::string> out;
    // Kept in a variable because a range-for over send(...)["tools"] would loop over part of a
    // temporary that is already gone.
    const json listed = send("tools/list");
    for (const json& tool : listed["tools"]) out.insert(tool["name"]);
    return out;
  };
  // The counts below follow from three groups: 29 tools that read, 16 that change and 4 that
  // remove. The defaults give 29 + 16 = 45, reading with removing gives 29 + 4 = 33, and changing
  // with removing gives 16 + 4 = 20.
  EXPECT_EQ(tools().size(), 49U);
  const std::set<std::string> removers = {"remove_country", "remove_competitor",
                                          "remove_review_topic", "remove_keywords"};

  // The defaults allow reading and changing, not removing.
  std::set<std::string> listed = names();
  EXPECT_EQ(listed.size(), 45U);
  for (const std::string& name : removers) EXPECT_FALSE(listed.contains(name)) << name;
  // Leaving a tool out of the list is not enough: a client may know its name from before, so the
  // call itself must be refused too.
  EXPECT_EQ(call("remove_review_topic", {{"topic", 1}})["isError"], true);

  set({{"aiRemove", true}});
  listed = names();
  EXPECT_EQ(listed.size(), 49U);
  for (const std::string& name : removers) EXPECT_TRUE(listed.contains(name)) << name;
  EXPECT_EQ(call("remove_review_topic", {{"topic", 1}})["isError"], false);

  set({{"aiRead", false}, {"aiRemove", false}});
  // aiWrite was not named and is still on, so the 16 change tools are left.
  EXPECT_EQ(names().size(), 16U);
  EXPECT_EQ(call("list_apps", json::object())["isError"], true);
  set({{"aiRemove", true}});
  EXPECT_EQ(names().size(), 20U);
  set({{"aiRead", true}, {"aiWrite", false}, {"aiRemove", true}});
  EXPECT_EQ(names().size(), 33U);
  EXPECT_EQ(call("check_everything", json::object())["isError"], true);
  set({{"aiRead", false}, {"aiWrite", false}, {"aiRemove", false}});
  EXPECT_EQ(names().size(), 0U);
  EXPECT_EQ(call("list_apps", json::object())["isError"], true);
}

TEST_F(Catalogue, RowsAreUniqueAndCallOnlyKnownMethods) {
  std::set<std::string_view> names;
  for (const Tool& tool : tools()) {
    // insert reports false in second when the name was there already.
    EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
    ASSERT_FALSE(tool.methods.empty()) << tool.name;
    EXPECT_EQ(tool.methods.front(), "library") << tool.name;
    for (std::string_view method : tool.methods) {
      const engine::api::Method* found = engine::api::find_method(method);
      // ASSERT rather than EXPECT, as found is dereferenced on the next line.
      ASSERT_NE(found, nullptr) << tool.name << " " << method;
      EXPECT_FALSE(found->page_only) << tool.name << " " << method;
    }
  }
}

// The method table alone decides which tools a server may run on the thread that read the
// call: list_apps reads only the library, which the table marks quick.
TEST_F(Catalogue, ToolsOfQuickMethodsAloneAreQuick) {
  // Held through the whole loop, since tool_quick_now is asked about the engine as it stands at
  // that moment.
  db::Db::HeldReader reader(*engine_->db);
  ASSERT_TRUE(reader);
  std::set<std::string_view> quick;
  for (const Tool& tool : tools()) {
    if (tool_quick_now(tool, *engine_)) quick.insert(tool.name);
  }
  EXPECT_EQ(quick, (std::set<std::string_view>{"list_apps"}));
}

// With a reader held, a quick tool call and an initialize are answered where they were read
// while the client's use need not be written: not at the first call of a run, and not once a
// minute has gone since it was.
TEST_F(Catalogue, AnswersQuickCallsWithAReaderWhileTheClientsUseNeedNotBeWritten) {
  const json ping = json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  const json list_apps = call_message("list_apps");
  struct Case {
    json message;
    // A message marked false is expected to be refused in every state; one marked true only passes
    // while the client's use needs no writing. Three messages in a batch pass and five list_apps
    // calls do not, although each would pass alone.
    bool written;  // once the client's use is written
  } cases[] = {
      {list_apps, true},
      {init_message({{"name", "claude-code"}}), true},
      {call_message("no_such_tool"), true},  // answered from memory
      {json::array({ping, list_apps, list_apps}), true},
      {call_message("list_keywords", {{"app", 1}}), false},
      {json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), false},
      {json::array({list_apps, list_apps, list_apps, list_apps, list_apps}), false},
  };
  db::Db::HeldReader reader(*engine_->db);
  ASSERT_TRUE(reader);
  auto expect = [&](bool written, std::string_view when) {
    for (const Case& c : cases) {
      EXPECT_EQ(rpc_answers_with_reader(*catalogue_, c.message), written && c.written)
          << when << ": " << c.message;
    }
  };
  expect(false, "first call of the run");
  // A real call writes the client's use, which is what turns the cases marked true from refused to
  // allowed.
  EXPECT_EQ(call("list_apps", json::object())["isError"], false);
  expect(true, "written");
  // Exactly 60 seconds are already too many: the use has to be written again.
  clock_now_ += 60;
  expect(false, "a minute on");
  // A ping alone passes even now, so it does not depend on the client's use.
  EXPECT_TRUE(rpc_answers_with_reader(*catalogue_, ping));
}

TEST_F(Catalogue, DescribesTheParametersWithTheirKinds) {
  json listed = send("tools/list")["tools"];
  // Guards the fixed positions 0 and 2 used below; the list keeps the order that these checks
  // expect.
  ASSERT_GE(listed.size(), 3U);
  EXPECT_EQ(
      listed[0].dump(),
      R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true,"title":"List apps"},"description":"The user's apps and ideas with their countries, competitors and ids.","inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},"name":"list_apps","title":"List apps"})");
  const json& schema = listed[2]["inputSchema"];
  EXPECT_EQ(listed[2]["name"], "list_keywords");
  EXPECT_EQ(schema["required"], json::array({"app"}));
  EXPECT_EQ(
      schema["properties"]["device"].dump(),
      R"({"description":"iphone when left out","enum":["iphone","ipad","mac"],"type":"string"})");
  EXPECT_EQ(schema["properties"]["limit"]["description"],
            "most rows to return, 100 when left out, at most 500");
}

TEST_F(Catalogue, AnnouncesChoicesAndEachToolsOwnLimits) {
  json by_name = json::object();
  const json listed_tools = send("tools/list")["tools"];
  for (const json& listed : listed_tools) by_name[listed["name"].get<std::string>()] = listed;
  auto property = [&](const char* tool, const char* name) {
    // Returns a copy. A misspelled tool or property gives null, so the comparison fails instead of
    // the lookup.
    return by_name[tool]["inputSchema"]["properties"][name];
  };
  EXPECT_EQ(property("ranked_keywords", "why")["enum"],
            json::array({"rivals", "yours", "text", "store"}));
  EXPECT_EQ(property("review_topics", "store")["enum"], json::array({"ios", "play", "both"}));
  EXPECT_EQ(property("app_reviews", "stars").dump(),
            R"({"description":"for example [1, 2]","items":{"type":"integer"},"type":"array"})");
  EXPECT_EQ(property("app_reviews", "all_competitors")["type"], "boolean");
  // Reviews are paged by 50 (20 each for every competitor) up to 200, not by the shared 100/500.
  EXPECT_EQ(property("app_reviews", "limit")["description"],
            "most reviews to return for each app, 50 when left out (20 each with "
            "all_competitors), at most 200");
  for (const char* tool : {"ranked_keywords", "page_changes", "list_keywords"}) {
    EXPECT_EQ(property(tool, "limit")["description"],
              "most rows to return, 100 when left out, at most 500")
        << tool;
  }
  EXPECT_EQ(by_name["research_keyword"]["inputSchema"]["required"],
            json::array({"keyword", "country"}));
  for (auto& [name, listed] : by_name.items()) {
    // These three names alone may announce an open world. The loop covers the tools listed under
    // the default settings, so the remove tools are not among them.
    const bool open =
        name == "search_apps" || name == "research_keyword" || name == "suggest_keywords";
    EXPECT_EQ(listed["annotations"]["openWorldHint"], open) << name;
  }
}

TEST_F(Catalogue, RunsToolsAgainstTheRealEngineAsTheAiClient) {
  const engine::Caller page = engine::Caller::page();
  // Added as the page, so the tools have to find data that did not come from them.
  auto added = engine::api::dispatch(*engine_, page, "product.add",
                                     {{"name", "Garden"}, {"kind", "idea"}, {"countries", {"de"}}});
  ASSERT_TRUE(added);
  const std::int64_t id = (*added)["id"];

  json apps = call("list_apps", json::object());
  EXPECT_EQ(apps["isError"], false);
  EXPECT_EQ(apps["structuredContent"]["apps"][0]["name"], "Garden");
  EXPECT_EQ(apps["structuredContent"]["apps"][0]["kind"], "idea");
  // The same data is given twice, as text and as structure, and the two must not differ.
  EXPECT_EQ(apps["content"][0]["text"], apps["structuredContent"].dump());

  json keywords = call("list_keywords", {{"app", id}});
  EXPECT_EQ(keywords["isError"], false) << keywords.dump();
  // No country was passed; the answer uses the app's only one.
  EXPECT_EQ(keywords["structuredContent"]["country"], "de");
  EXPECT_EQ(keywords["structuredContent"]["total"], 0);

  // The request method refuses a device it does not know, worded as code and message.
  json refused = call("list_keywords", {{"app", id}, {"device", "iPad"}});
  // "iPad" is refused although the schema offers "ipad": the value must match in case as well.
  EXPECT_EQ(refused["content"][0]["text"],
            "VALIDATION_FAILED: Something in that request was not right.");

  // The id is text here where a number is expected, and it is refused rather than converted.
  json overview = call("get_overview", {{"app", "12"}});
  EXPECT_EQ(overview["isError"], true);
  // rfind with position 0 tests for a prefix, so the wording after the code may vary.
  EXPECT_EQ(overview["content"][0]["text"].get<std::string>().rfind("VALIDATION_FAILED: ", 0), 0U);
  EXPECT_EQ(call("get_overview", json::object())["structuredContent"]["days"], 7);
}

}  // namespace
}  // namespace quorvix::mcp::testing
