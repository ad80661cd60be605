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
    catalogue_ = std::make_unique<McpServer>(*engine_, tools());
  }
  json send(const std::string& method, json params = json::object()) {
    std::optional<std::string> session;
    auto answer =
        dispatch_rpc(*catalogue_, "Cursor",
                     {{"id", 1}, {"method", method}, {"params", std::move(params)}}, session);
    return answer ? (*answer)["result"] : json();
  }
  json call(const std::string& name, json args) {
    return send("tools/call", {{"name", name}, {"arguments", std::move(args)}});
  }
  void set(json changes) {
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), std::move(changes)));
  }
  std::unique_ptr<McpServer> catalogue_;
};

TEST_F(Catalogue, ListsWhatTheSettingsAllowReadFreshAtEachCall) {
  auto names = [&] {
    std::set<std::string> out;
    const json listed = send("tools/list");
    for (const json& tool : listed["tools"]) out.insert(tool["name"]);
    return out;
  };
  std::array<std::size_t, 3> per_level{};
  for (const Tool& tool : tools()) ++per_level[static_cast<std::size_t>(tool.level)];
  const auto [read_tools, change_tools, remove_tools] = per_level;
  EXPECT_EQ(change_tools, 16U);
  EXPECT_EQ(remove_tools, 4U);
  const std::set<std::string> removers = {"remove_country", "remove_competitor",
                                          "remove_review_topic", "remove_keywords"};

  // The defaults allow reading and changing, not removing.
  std::set<std::string> listed = names();
  EXPECT_EQ(listed.size(), read_tools + change_tools);
  for (const std::string& name : removers) EXPECT_FALSE(listed.contains(name)) << name;
  EXPECT_EQ(call("remove_review_topic", {{"topic", 1}})["isError"], true);

  set({{"aiRemove", true}});
  listed = names();
  EXPECT_EQ(listed.size(), tools().size());
  for (const std::string& name : removers) EXPECT_TRUE(listed.contains(name)) << name;
  EXPECT_EQ(call("remove_review_topic", {{"topic", 1}})["isError"], false);

  set({{"aiRead", false}});
  EXPECT_EQ(names().size(), change_tools + remove_tools);
  set({{"aiRead", true}, {"aiWrite", false}, {"aiRemove", true}});
  EXPECT_EQ(names().size(), read_tools + remove_tools);
  EXPECT_EQ(call("check_everything", json::object())["isError"], true);
  set({{"aiRead", false}, {"aiWrite", false}, {"aiRemove", false}});
  EXPECT_EQ(names().size(), 0U);
  EXPECT_EQ(call("list_apps", json::object())["isError"], true);
}

TEST_F(Catalogue, RowsAreUniqueAndCallOnlyKnownMethods) {
  std::set<std::string_view> names;
  for (const Tool& tool : tools()) {
    EXPECT_TRUE(names.insert(tool.name).second) << tool.name;
    ASSERT_FALSE(tool.methods.empty()) << tool.name;
    EXPECT_EQ(tool.methods.front(), "library") << tool.name;
    for (std::string_view method : tool.methods) {
      const engine::api::Method* found = engine::api::find_method(method);
      ASSERT_NE(found, nullptr) << tool.name << " " << method;
      EXPECT_FALSE(found->page_only) << tool.name << " " << method;
    }
  }
}

TEST_F(Catalogue, DescribesTheParametersWithTheirKinds) {
  json listed = send("tools/list")["tools"];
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

TEST_F(Catalogue, RunsToolsAgainstTheRealEngineAsTheAiClient) {
  const engine::Caller page = engine::Caller::page();
  auto added = engine::api::dispatch(*engine_, page, "product.add",
                                     {{"name", "Garden"}, {"kind", "idea"}, {"countries", {"de"}}});
  ASSERT_TRUE(added);
  const std::int64_t id = (*added)["id"];

  json apps = call("list_apps", json::object());
  EXPECT_EQ(apps["isError"], false);
  EXPECT_EQ(apps["structuredContent"]["apps"][0]["name"], "Garden");
  EXPECT_EQ(apps["structuredContent"]["apps"][0]["kind"], "idea");
  EXPECT_EQ(apps["content"][0]["text"], apps["structuredContent"].dump());

  json keywords = call("list_keywords", {{"app", id}});
  EXPECT_EQ(keywords["isError"], false) << keywords.dump();
  EXPECT_EQ(keywords["structuredContent"]["country"], "de");
  EXPECT_EQ(keywords["structuredContent"]["total"], 0);

  // The request method refuses a device it does not know, worded as code and message.
  json refused = call("list_keywords", {{"app", id}, {"device", "iPad"}});
  EXPECT_EQ(refused["content"][0]["text"],
            "VALIDATION_FAILED: Something in that request was not right.");

  json overview = call("get_overview", {{"app", "12"}});
  EXPECT_EQ(overview["isError"], true);
  EXPECT_EQ(overview["content"][0]["text"].get<std::string>().rfind("VALIDATION_FAILED: ", 0), 0U);
  EXPECT_EQ(call("get_overview", json::object())["structuredContent"]["days"], 7);
}

}  // namespace
}  // namespace quorvix::mcp::testing
