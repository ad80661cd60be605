/*
 * Checks the JSON-RPC layer below HTTP: the Rpc tests hand messages straight to dispatch_rpc with
 * the fixture's server, although the fixture also starts an HTTP server. The client's name is
 * passed in by the caller, and a new session's id comes back through new_session_, beside the
 * answer. Tool calls run against the small tools of the fixture, under the settings of a freshly
 * opened engine. RpcAtOnce needs no server, since it only asks how a message would be scheduled.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/settings/settings_update.h"
#include "mcp/rpc.h"
#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

class Rpc : public McpFixture {
 protected:
  // An empty optional means that the message gets no answer, which differs from an answer whose
  // result is null.
  std::optional<json> send(const json& message, const std::string& client = "Your AI") {
    return dispatch_rpc(*server_, client, message, new_session_);
  }
  // For requests expected to succeed: an error answer has no "result", so the lookup gives null
  // and the caller's own comparison has to catch it.
  json result(const std::string& method, json params = json::object()) {
    auto answer = send({{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}});
    EXPECT_TRUE(answer);
    return answer ? (*answer)["result"] : json();
  }
  // Filled by an initialize request and kept between sends, so a test that sends several must
  // reset it in between.
  std::optional<std::string> new_session_;
};

// The presence of "id" decides: an id of null is still answered, with null, while a message
// without the key is a notification. An initialize sent that way opens no session. A missing
// "jsonrpc" is tolerated.
TEST_F(Rpc, AnswersRequestsAndNotNotifications) {
  EXPECT_EQ(send(json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"))->dump(),
            R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(send(json::parse(R"({"id":null,"method":"ping"})"))->dump(),
            R"({"id":null,"jsonrpc":"2.0","result":{}})");
  EXPECT_FALSE(send(json::parse(R"({"jsonrpc":"2.0","method":"ping"})")));
  EXPECT_FALSE(send(json::parse(R"({"jsonrpc":"2.0","method":"initialize"})")));
  EXPECT_FALSE(send(json::parse("[1]")));
  EXPECT_FALSE(new_session_);
}

// What is answered from memory alone may be answered on the thread that read it; whatever
// may wait for the database, or takes longer, is not.
TEST(RpcAtOnce, OnlyWhatMemoryAnswersAndAFewOfThem) {
  const json ping = json::parse(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  // And a tool call or an initialize may be, with a reader: no reader is taken for the others.
  struct Case {
    json message;
    bool at_once;
    // In a batch the most demanding message decides: a ping beside a tool call is no longer
    // answered at once but may still use a reader. Four pings pass both checks, five pass neither,
    // and nor does a batch inside a batch.
    bool with_reader;
  } cases[] = {
      {ping, true, true},
      {json::parse(R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})"), true, true},
      {json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), true, true},
      {call_message("list_apps"), false, true},
      {init_message({{"name", "claude-code"}}), false, true},
      {json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), false, false},
      {json::parse(R"({"jsonrpc":"2.0","id":1,"method":"unknown/thing"})"), false, false},
      {json::array({ping, ping, ping, ping}), true, true},
      {json::array({ping, ping, ping, ping, ping}), false, false},
      {json::array({ping, call_message("list_apps")}), false, true},
      {json::array({json::array({ping})}), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rpc_answers_at_once(c.message), c.at_once) << c.message;
    EXPECT_EQ(rpc_may_answer_with_reader(c.message), c.with_reader) << c.message;
  }
}

// An unsupported method gives -32601; a supported one that names an unknown tool or prompt gives
// -32602. A method that is not a text, or a missing tool name, reads as empty, hence the gaps in "
// is not supported." and "called .". The id comes back with its own type. The two resource lists
// are answered, but empty.
TEST_F(Rpc, AnswersTheErrorForms) {
  struct Case {
    json message;
    std::string answer;
  } cases[] = {
      {{{"id", 1}, {"method", "resources/read"}},
       R"({"error":{"code":-32601,"message":"resources/read is not supported."},"id":1,"jsonrpc":"2.0"})"},
      {{{"id", 1}, {"method", 5}},
       R"({"error":{"code":-32601,"message":" is not supported."},"id":1,"jsonrpc":"2.0"})"},
      {{{"id", 1}, {"method", "PING"}},
       R"({"error":{"code":-32601,"message":"PING is not supported."},"id":1,"jsonrpc":"2.0"})"},
      {{{"id", "a"}, {"method", "tools/call"}, {"params", {{"name", "no_such_tool"}}}},
       R"({"error":{"code":-32602,"message":"There is no tool called no_such_tool."},"id":"a","jsonrpc":"2.0"})"},
      {{{"id", 1}, {"method", "tools/call"}},
       R"({"error":{"code":-32602,"message":"There is no tool called ."},"id":1,"jsonrpc":"2.0"})"},
      {{{"id", 1}, {"method", "prompts/get"}, {"params", {{"name", "ASO_PLAN"}}}},
       R"({"error":{"code":-32602,"message":"There is no such prompt."},"id":1,"jsonrpc":"2.0"})"},
      {{{"id", 1}, {"method", "resources/list"}},
       R"({"id":1,"jsonrpc":"2.0","result":{"resources":[]}})"},
      {{{"id", 1}, {"method", "resources/templates/list"}},
       R"({"id":1,"jsonrpc":"2.0","result":{"resourceTemplates":[]}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(send(c.message)->dump(), c.answer) << c.message.dump();
}

// A supported version is echoed; a newer, older or non-text one gets 2025-11-25.
TEST_F(Rpc, NegotiatesTheProtocolVersion) {
  struct Case {
    json asked;
    std::string answered;
  } cases[] = {
      {"2025-06-18", "2025-06-18"}, {"2024-11-05", "2024-11-05"}, {"2025-11-25", "2025-11-25"},
      {"2099-01-01", "2025-11-25"}, {"2024-01-01", "2025-11-25"}, {20250618, "2025-11-25"},
      {nullptr, "2025-11-25"},
  };
  for (const Case& c : cases) {
    json params = {{"clientInfo", {{"name", "x"}}}};
    // A null in the table stands for a request without the key, not for one that sends null.
    if (!c.asked.is_null()) params["protocolVersion"] = c.asked;
    json r = result("initialize", params);
    EXPECT_EQ(r["protocolVersion"], c.answered) << c.asked.dump();
    EXPECT_EQ(r["serverInfo"].dump(), R"({"name":"quorvix","title":"Quorvix","version":"0.1.12"})");
    // Pins the length in bytes, so any edit of the instructions that changes it must update this
    // number.
    EXPECT_EQ(r["instructions"].get<std::string>().size(), 1061u);
    EXPECT_EQ(r["capabilities"].dump(),
              R"({"prompts":{"listChanged":false},"tools":{"listChanged":false}})");
  }
}

// Known names are found in any letter case and inside longer ones, but "Claude Code" only when the
// whole name matches; "my claude code plugin" is just "Claude". A title that is a text wins over
// the name even when blank, which gives "Your AI"; a title of 5 is passed over. Unknown names keep
// their spaces, lose control characters (U+0085 too) and are cut to 40.
TEST_F(Rpc, NamesClientsFromTheirSelfDescription) {
  const std::string fifty(50, 'q');
  struct Case {
    json client_info;
    std::string name;
  } cases[] = {
      {{{"name", "claude-code"}}, "Claude Code"},
      {{{"name", "Claude Code"}}, "Claude Code"},
      {{{"name", "my claude code plugin"}}, "Claude"},
      {{{"name", "claude-ai"}}, "Claude"},
      {{{"name", "CURSOR-vscode"}}, "Cursor"},
      {{{"name", "openai-codex"}}, "Codex"},
      {{{"name", "gemini-cli"}}, "Gemini"},
      {{{"name", " Zed Agent "}}, " Zed Agent "},
      {{{"title", "   "}, {"name", "cursor"}}, "Your AI"},
      {{{"title", ""}, {"name", "cursor"}}, "Your AI"},
      {{{"title", 5}, {"name", "cursor"}}, "Cursor"},
      {{{"title", fifty}}, std::string(40, 'q')},
      {{{"name",
         "a\x01"
         "b\xc2\x85"
         "c"}},
       "abc"},
      {json::object(), "Your AI"},
      {"not an object", "Your AI"},
  };
  for (const Case& c : cases) {
    // Without the reset, the id left by the case before would satisfy the assertion below.
    new_session_.reset();
    result("initialize", {{"clientInfo", c.client_info}});
    ASSERT_TRUE(new_session_);
    EXPECT_EQ(server_->sessions.client_of(*new_session_), c.name) << c.client_info.dump();
    EXPECT_EQ(engine_->ai_seen.copy()->client, c.name);
    EXPECT_EQ(engine_->ai_seen.copy()->status, "connected");
  }
}

// A refused or failed call is still a JSON-RPC result, marked by isError, so the lookup of
// "result" below holds for these as well.
TEST_F(Rpc, AdmitsAToolCallByLevelAndRequiredArguments) {
  auto call = [&](const std::string& tool, json args) {
    return send(call_message(tool, std::move(args)), "Cursor").value()["result"];
  };
  const json missing = {{"content", {{{"text", "`app` is missing."}, {"type", "text"}}}},
                        {"isError", true}};
  EXPECT_EQ(call("list_keywords", json::object()), missing);
  EXPECT_EQ(call("list_keywords", {{"app", nullptr}}), missing);
  // Admission checks that `app` is present, not its type: the text "x" reaches the tool though the
  // parameter is declared "int".
  EXPECT_EQ(call("list_keywords", {{"app", "x"}})["structuredContent"]["args"]["app"], "x");

  // Removing is off in a fresh engine's settings, while reading and changing are on, which is why
  // a_list below runs.
  json refused = call("remove_it", json::object());
  EXPECT_TRUE(refused["isError"]);
  EXPECT_EQ(refused["content"][0]["text"],
            "The user has not allowed this. They can turn it on in Quorvix, Settings, AI "
            "connection: \u201cRemove\u201d.");
  EXPECT_FALSE(refused.contains("structuredContent"));

  json list = call("a_list", json::object());
  EXPECT_EQ(list["structuredContent"], json::array({1, 2}));
  // The same value is sent twice, as structured content and as its JSON text.
  EXPECT_EQ(list["content"][0]["text"], "[1,2]");
  EXPECT_EQ(list["isError"], false);
  EXPECT_EQ(engine_->ai_seen.copy()->status, "used a list");
  EXPECT_EQ(engine_->ai_seen.copy()->client, "Cursor");

  json failed = call("fails", json::object());
  EXPECT_EQ(
      failed.dump(),
      R"({"content":[{"text":"NOT_FOUND: That is not here any more.","type":"text"}],"isError":true})");

  // Arguments that are not an object count as none.
  EXPECT_EQ(send(json{{"id", 1},
                      {"method", "tools/call"},
                      {"params", {{"name", "echo_client"}, {"arguments", json::array()}}}})
                .value()["result"]["structuredContent"]["args"],
            json::object());
}

// The list keeps the order of kTestTools. The update switches reading off and removing on and
// leaves changing alone, so a_list is in both lists.
TEST_F(Rpc, ListsTheToolsTheSettingsAllow) {
  auto names = [&] {
    std::vector<std::string> out;
    // Kept in a variable so that the array outlives the loop that walks it.
    const json listed = result("tools/list");
    for (const json& t : listed["tools"]) out.push_back(t["name"]);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(), (V{"echo_client", "list_keywords", "a_list", "fails", "wait_for_stop"}));
  ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(),
                                      {{"aiRead", false}, {"aiRemove", true}}));
  EXPECT_EQ(names(), (V{"a_list", "remove_it"}));

  // The "?" that ends "country?" marks it optional: the schema drops the mark and leaves the name
  // out of "required". "int" becomes "integer" and "text" becomes "string".
  json descriptor = tool_descriptor(kTestTools[1]);
  EXPECT_EQ(
      descriptor["inputSchema"].dump(),
      R"({"additionalProperties":false,"properties":{"app":{"description":"id from list_apps","type":"integer"},"country":{"description":"two letter code","type":"string"}},"required":["app"],"type":"object"})");
  // Every level off lists none of the program's own tools.
  engine::Settings all_off;
  // All three flags must go off, since each admits its own level of tools.
  all_off.ai_read = all_off.ai_write = all_off.ai_remove = false;
  EXPECT_TRUE(list_tools(tools(), all_off).empty());
}

}  // namespace
}  // namespace quorvix::mcp::testing
