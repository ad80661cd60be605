/*
 * Drives the endpoint at /mcp over HTTP and pins down status codes, exact bodies and headers. The
 * fixture supplies a running server, its port and the current token: `request` and `post` build
 * ordinary requests from them, while `send_raw` takes the exact bytes where chunking or a missing
 * header matters. Many tests are tables in which the status shows how far a request got, so a
 * changed order of checks in the server shows up as a wrong status. Two tools serve as probes:
 * `echo_client` returns the client name the server settled on, and `wait_for_stop` reports through
 * the shared flags `tool_waiting` and `tool_stopped`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/api/dispatch.h"
#include "mcp/endpoint.h"
#include "mcp/tests/mcp_fixture.h"
#include "testing/log_capture.h"
#include "testing/threads.h"

namespace quorvix::mcp::testing {
namespace {

// Has an id, so it is owed an answer: `{"id":1,"jsonrpc":"2.0","result":{}}` when it is served.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// Has no id, which makes it a notification in JSON-RPC: nothing is owed, so alone or in a batch of
// its own kind it ends in 202 with an empty body.
const std::string kNote = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// Joins n copies of `element` into a JSON array. The text goes in as it stands, so it must already
// be valid JSON.
std::string batch_of(int n, const std::string& element) {
  std::string out = "[";
  // The comma goes before each element but the first: n = 2 gives `[x,x]`, and n = 0 leaves `[]`.
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + element;
  return out + "]";
}

class Endpoint : public McpFixture {};

// Bodies are compared as whole strings, so the order of keys in an answer counts too. Several rows
// sit in pairs on either side of a limit: 50 elements in a batch pass and 51 do not, 128 levels of
// nesting are parsed and 129 are called no JSON. A malformed text gives 400, but JSON that is no
// request gives 200 with an error inside.
TEST_F(Endpoint, AnswersTheStatusTableInItsOrder) {
  const std::string bearer = "Bearer " + token_;
  struct Case {
    std::string name, method, path;
    // No value means a request without the header, as for the token in the path.
    std::optional<std::string> authorization;
    std::string body;
    int status;
    std::string answer;  // the whole body
  } cases[] = {
      {"GET without a token: the token comes first", "GET", "/mcp", std::nullopt, "", 401,
       std::string(kTokenRefusal)},
      {"GET with the token", "GET", "/mcp", bearer, "", 405, ""},
      {"PUT with the token", "PUT", "/mcp", bearer, "", 405, ""},
      {"DELETE", "DELETE", "/mcp", bearer, "", 204, ""},
      {"not JSON", "POST", "/mcp", bearer, "{\"id\":1,", 400,
       R"({"error":{"code":-32700,"message":"That was not JSON."},"id":null,"jsonrpc":"2.0"})"},
      {"trailing bytes", "POST", "/mcp", bearer, kPing + " x", 400,
       R"({"error":{"code":-32700,"message":"That was not JSON."},"id":null,"jsonrpc":"2.0"})"},
      {"text after a NUL byte", "POST", "/mcp", bearer, kPing + std::string(1, '\0') + "junk", 400,
       R"({"error":{"code":-32700,"message":"That was not JSON."},"id":null,"jsonrpc":"2.0"})"},
      {"nested 129 deep", "POST", "/mcp", bearer, std::string(129, '[') + std::string(129, ']'),
       400,
       R"({"error":{"code":-32700,"message":"That was not JSON."},"id":null,"jsonrpc":"2.0"})"},
      {"a number", "POST", "/mcp", bearer, "12", 200,
       R"({"error":{"code":-32600,"message":"That is not a request."},"id":null,"jsonrpc":"2.0"})"},
      {"a string", "POST", "/mcp", bearer, "\"ping\"", 200,
       R"({"error":{"code":-32600,"message":"That is not a request."},"id":null,"jsonrpc":"2.0"})"},
      {"a batch of 51", "POST", "/mcp", bearer, batch_of(51, kPing), 200,
       R"({"error":{"code":-32600,"message":"That is not a request."},"id":null,"jsonrpc":"2.0"})"},
      {"an empty batch", "POST", "/mcp", bearer, "[]", 202, ""},
      {"50 notifications", "POST", "/mcp", bearer, batch_of(50, kNote), 202, ""},
      {"a notification", "POST", "/mcp", bearer, kNote, 202, ""},
      {"a request and a notification", "POST", "/mcp", bearer, "[" + kPing + "," + kNote + "]", 200,
       R"([{"id":1,"jsonrpc":"2.0","result":{}}])"},
      {"nested 128 deep is JSON", "POST", "/mcp", bearer,
       std::string(128, '[') + std::string(128, ']'), 202, ""},
      {"a small bearer", "POST", "/mcp", "bearer " + token_, kPing, 401,
       std::string(kTokenRefusal)},
      {"blanks and tabs around the token", "POST", "/mcp", "Bearer  \t" + token_ + " \t", kPing,
       200, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"the last character wrong", "POST", "/mcp",
       "Bearer " + token_.substr(0, token_.size() - 1) + (token_.back() == 'A' ? "B" : "A"), kPing,
       401, std::string(kTokenRefusal)},
      {"the first character wrong", "POST", "/mcp",
       "Bearer " + std::string(token_.front() == 'A' ? "B" : "A") + token_.substr(1), kPing, 401,
       std::string(kTokenRefusal)},
      {"one character short", "POST", "/mcp", "Bearer " + token_.substr(1), kPing, 401,
       std::string(kTokenRefusal)},
      {"the token in the path", "POST", "/mcp/" + token_, std::nullopt, kPing, 200,
       R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"a wrong path token with a right header", "POST", "/mcp/wrong", bearer, kPing, 401,
       std::string(kTokenRefusal)},
      {"another path", "POST", "/other", bearer, kPing, 404, ""},
  };
  for (const Case& c : cases) {
    RawAnswer answer = request(c.method, c.path, {{"Authorization", c.authorization}}, c.body);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.answer) << c.name;
    // A 405 has to name the methods that do work; GET and PUT both meet this check.
    if (c.status == 405) {
      EXPECT_EQ(answer.header("allow"), "POST, DELETE") << c.name;
    }
    // These two statuses carry a JSON-RPC body here, even when it holds an error. 202, 204 and 404
    // have empty bodies, so no type is asked of them.
    if (c.status == 200 || c.status == 400) {
      EXPECT_EQ(answer.header("content-type"), "application/json") << c.name;
    }
    // The refusal of a token is a plain sentence, not a JSON-RPC error.
    if (c.status == 401) {
      EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8") << c.name;
    }
  }
}

TEST_F(Endpoint, RefusesATooLongBodyBeforeTheToken) {
  // No token is given, so a 401 would mean that the token was checked first. One byte past the
  // limit must give 413 instead.
  RawAnswer over = request("POST", "/mcp", {}, std::string(kBodyLimit + 1, ' '));
  EXPECT_EQ(over.status, 413);
  // The limit itself is no refusal: only blanks, so no JSON.
  RawAnswer at = post(std::string(kBodyLimit, ' '));
  // 400 proves that the body got past both the size check and the token and reached the parser.
  EXPECT_EQ(at.status, 400);
}

// A chunked body, in chunks of at most 64 KiB.
std::string chunked_post(const std::string& host, const std::string& auth, std::string body) {
  // `auth` is either empty or a whole header line with its own CRLF, since nothing is put between
  // it and the next header.
  std::string out = "POST /mcp HTTP/1.1\r\nHost: " + host + "\r\n" + auth +
                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Takes 64 KiB at a time and the rest last: 65537 bytes become chunks of 65536 and 1. An empty
  // body skips the loop and leaves just the closing chunk.
  for (std::size_t at = 0; at < body.size(); at += 65536) {
    std::size_t n = std::min<std::size_t>(65536, body.size() - at);
    // HTTP gives chunk sizes in hexadecimal, so a full chunk starts with `10000`.
    out += fmt::format("{:x}\r\n", n) + body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// A chunked body declares no length, so nothing in the head shows that it is too long. That is why
// the row without a token gets 401 here, where a declared length past the limit gets 413.
TEST_F(Endpoint, CountsAChunkedBodyAgainstTheLimit) {
  const std::string bearer = "Authorization: Bearer " + token_ + "\r\n";
  // Blanks after a JSON value are allowed, so the ping stays valid at any size and a body at the
  // limit can still be answered with 200. `size` must not be less than the ping's own length, or
  // `resize` would cut it.
  auto padded = [](std::size_t size) {
    std::string body = kPing;
    body.resize(size, ' ');
    return body;
  };
  struct Case {
    std::string name, auth;
    std::size_t size;
    int status;
  } cases[] = {
      // Without the token the head is refused before any of a body of unknown length is taken.
      {"one byte over, no token", "", kBodyLimit + 1, 401},
      {"one byte over, with the token", bearer, kBodyLimit + 1, 413},
      {"3 MiB, no token", "", 3u << 20, 401},
      {"at the limit, no token", "", kBodyLimit, 401},
      {"at the limit, with the token", bearer, kBodyLimit, 200},
      {"small, with the token", bearer, kPing.size(), 200},
  };
  for (const Case& c : cases) {
    RawAnswer answer = send_raw(port_, chunked_post(host(), c.auth, padded(c.size)));
    EXPECT_EQ(answer.status, c.status) << c.name;
  }
}

// Without the token each method gets the same 401, known to the server or not. With it, the method
// decides: 405 for those not taken, 204 for DELETE.
TEST_F(Endpoint, AsksForTheTokenBeforeLookingAtTheMethod) {
  const std::string bearer = "Authorization: Bearer " + token_ + "\r\n";
  struct Case {
    std::string method, auth;
    int status;
  } cases[] = {
      {"TRACE", "", 401},   {"PROPFIND", "", 401},   {"PUT", "", 401},
      {"OPTIONS", "", 401}, {"TRACE", bearer, 405},  {"PROPFIND", bearer, 405},
      {"PUT", bearer, 405}, {"DELETE", bearer, 204},
  };
  for (const Case& c : cases) {
    // No Content-Length and no body: only the head is sent.
    RawAnswer answer = send_raw(port_, c.method + " /mcp HTTP/1.1\r\nHost: " + host() + "\r\n" +
                                           c.auth + "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.status, c.status) << c.method << (c.auth.empty() ? " without" : " with");
    if (c.status == 405) {
      EXPECT_EQ(answer.header("allow"), "POST, DELETE") << c.method;
    }
  }
}

TEST_F(Endpoint, AnswersWhileManyConnectionsHangIdleOrHalfSent) {
  // Every worker could be held by these; none is, so a caller with the token gets through.
  std::vector<OpenConnection> held;
  // These connections send nothing at all; the next 200 stop in the middle of the Host line, so
  // their heads stay unfinished.
  for (int i = 0; i < 200; ++i) held.emplace_back(port_, "");
  for (int i = 0; i < 200; ++i) held.emplace_back(port_, "POST /mcp HTTP/1.1\r\nHost: ");
  // Each round opens a new connection while the 400 others are still held, and has five seconds to
  // be answered.
  for (int i = 0; i < 3; ++i) {
    RawAnswer answer =
        send_raw(port_,
                 "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token_ +
                     "\r\nConnection: close\r\nContent-Length: " + std::to_string(kPing.size()) +
                     "\r\n\r\n" + kPing,
                 std::chrono::seconds(5));
    EXPECT_EQ(answer.status, 200);
  }
}

TEST_F(Endpoint, StopsWithIdleClientsAndCancelsTheCallInFlight) {
  std::vector<OpenConnection> idle;
  // There is no `Connection: close`, so the connection stays open after its ping is answered and
  // is idle when the stop comes.
  const std::string keep_alive =
      "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token_ +
      "\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
  for (int i = 0; i < 20; ++i) idle.emplace_back(port_, keep_alive);
  for (int i = 0; i < 20; ++i) idle.emplace_back(port_, "");
  // The flags are shared with the tool and outlive a single call. They are cleared before the
  // thread starts, so that a value left by an earlier call cannot pass for this one.
  tool_waiting = tool_stopped = false;
  // `post` blocks until the answer comes, so the call needs a thread of its own while this one
  // stops the server.
  std::thread in_flight([&] { post(call_message("wait_for_stop").dump()); });
  // The stop must find the tool already waiting; sooner, there would be no call in flight to
  // cancel. The result is kept and asserted later, because the thread has to be joined first.
  const bool reached = quorvix::testing::comes_true_within(std::chrono::seconds(10),
                                                           [] { return tool_waiting.load(); });
  const auto start = std::chrono::steady_clock::now();
  http_->stop();
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  in_flight.join();
  ASSERT_TRUE(reached);
  // The tool's wait was cut by the stop, not by its own bound.
  EXPECT_TRUE(tool_stopped);
  for (const OpenConnection& client : idle)
    EXPECT_TRUE(client.closed_within(std::chrono::seconds(3)));
  // The time is written to the test report and not compared with a bound.
  RecordProperty(
      "stop_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// The body alone decides: neither the Content-Type nor an Accept that leaves out JSON changes the
// answer.
TEST_F(Endpoint, ServesAJsonBodySentAsPlainText) {
  RawAnswer answer = post(kPing, {{"Content-Type", "text/plain"}, {"Accept", "text/html"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Endpoint, TakesOnlyHostsOfThisComputer) {
  struct Case {
    std::optional<std::string> host;
    bool passes;
  } cases[] = {
      {"localhost", true},          {"127.0.0.1", true},       {"localhost:4790", true},
      {"127.0.0.1:1", true},        {"localhost:", true},      {"localhost.:4790", false},
      {"[::1]:4790", false},        {"[::1]", false},          {"127.0.0.1:ab", false},
      {"LOCALHOST", false},         {"Localhost:4790", false}, {"127.0.0.1.example.com", false},
      {"127.0.0.1:4790/", false},   {"example.com", false},    {"", false},
      {"local\xc3\xa9host", false}, {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // A GET with the right token ends in 405 once the host is accepted, so 405 stands for passing
    // and 403 for a refused host.
    RawAnswer answer =
        request("GET", "/mcp", {{"Host", c.host}, {"Authorization", "Bearer " + token_}});
    EXPECT_EQ(answer.status, c.passes ? 405 : 403) << c.host.value_or("(none)");
    if (!c.passes) {
      EXPECT_EQ(answer.body, kNotLocal) << c.host.value_or("(none)");
    }
  }
}

// Unlike Host, a missing Origin passes, but the text `null` is refused. The scheme is left open
// and a port may follow, while a slash at the end is already too much.
TEST_F(Endpoint, TakesOnlyOriginsOfThisComputer) {
  struct Case {
    std::optional<std::string> origin;
    bool passes;
  } cases[] = {
      {std::nullopt, true},
      {"http://localhost", true},
      {"https://127.0.0.1:5173", true},
      {"vscode-webview://localhost:1", true},
      {"null", false},
      {"http://localhost/", false},
      {"http://localhost:5173/", false},
      {"http://[::1]:5173", false},
      {"http://LOCALHOST", false},
      {"https://example.com", false},
      {"http://127.0.0.1.example.com", false},
      // Bytes that cannot be read are refused, not taken for no origin.
      {"http://localhost\xff", false},
      {"http://\xc3\xa9xample.com", false},
  };
  for (const Case& c : cases) {
    // As with hosts, 405 means that the request got past the check.
    RawAnswer answer =
        request("GET", "/mcp", {{"Origin", c.origin}, {"Authorization", "Bearer " + token_}});
    EXPECT_EQ(answer.status, c.passes ? 405 : 403) << c.origin.value_or("(none)");
  }
}

TEST_F(Endpoint, TakesANewTokenWithoutARestart) {
  const std::string old_token = token_;
  EXPECT_EQ(post(kPing).status, 200);
  auto renewed = engine::api::dispatch(*engine_, engine::Caller::page(), "ai.newToken", nullptr);
  ASSERT_TRUE(renewed);
  // The fixture builds its Authorization header from `token_`, so without this the next `post`
  // would still send the old token.
  token_ = engine_->mcp_token.copy();
  ASSERT_NE(token_, old_token);
  EXPECT_EQ(post(kPing).status, 200);
  // The old token must fail in both places where one is accepted, the header and the path.
  EXPECT_EQ(request("POST", "/mcp", {{"Authorization", "Bearer " + old_token}}, kPing).status, 401);
  EXPECT_EQ(request("POST", "/mcp/" + old_token, {}, kPing).status, 401);
}

// A readable x-client header wins over the session, and the session over the default name. A
// header with unreadable bytes counts as absent, so the session names the client after all.
TEST_F(Endpoint, NamesTheClientByHeaderThenSession) {
  RawAnswer init = post(init_message({{"name", "claude-code"}}).dump());
  const std::string session = init.header("mcp-session-id");
  ASSERT_EQ(session.size(), 32u);
  for (char c : session) EXPECT_TRUE(c >= 'a' && c <= 'z') << session;

  // Names are cut at 60 characters: 60 x followed by 20 y must come back as the 60 x alone.
  const std::string sixty(60, 'x');
  struct Case {
    HeaderList headers;
    std::string client;
  } cases[] = {
      {{{"mcp-session-id", session}}, "Claude Code"},
      // A header that cleans to nothing still names the client: the default name.
      {{{"mcp-session-id", session}, {"x-client", "\t\t"}}, "Your AI"},
      {{{"mcp-session-id", session}, {"x-client", ""}}, "Your AI"},
      {{{"mcp-session-id", session}, {"x-client", "  Your own\ttool "}}, "Your owntool"},
      {{{"mcp-session-id", session}, {"x-client", "My\ttool"}}, "Mytool"},
      {{{"mcp-session-id", session}, {"x-client", "bad\xc3\xa9"}}, "Claude Code"},
      {{{"x-client", sixty + std::string(20, 'y')}}, sixty},
      {{{"mcp-session-id", "nobodyknowsthisoneatallreallyyes"}}, "Your AI"},
      {{}, "Your AI"},
  };
  for (const Case& c : cases) {
    // The tool echoes the name that the server chose for this call, which makes the choice visible
    // in the answer.
    json answer = rpc(call_message("echo_client"), c.headers);
    EXPECT_EQ(answer["result"]["structuredContent"]["client"], c.client) << answer.dump();
  }
  // DELETE answers 204 and keeps the session.
  EXPECT_EQ(request("DELETE", "/mcp",
                    {{"Authorization", "Bearer " + token_}, {"mcp-session-id", session}})
                .status,
            204);
  json after = rpc(call_message("echo_client"), {{"mcp-session-id", session}});
  EXPECT_EQ(after["result"]["structuredContent"]["client"], "Claude Code");
}

// 102 sessions are opened, numbered 0 to 101, one more than are kept. Number 0 is dropped and its
// id falls back to the default name, while 1 and 101 mark the two ends of what remains.
TEST_F(Endpoint, KeepsTheNewest101Sessions) {
  std::vector<std::string> ids;
  for (int i = 0; i < 102; ++i) {
    RawAnswer init = post(init_message({{"name", "client " + std::to_string(i)}}).dump());
    ids.push_back(init.header("mcp-session-id"));
  }
  EXPECT_EQ(server_->sessions.size(), 101u);
  auto client_of = [&](const std::string& id) {
    return rpc(call_message("echo_client"),
               {{"mcp-session-id", id}})["result"]["structuredContent"]["client"];
  };
  EXPECT_EQ(client_of(ids[0]), "Your AI");
  EXPECT_EQ(client_of(ids[1]), "client 1");
  EXPECT_EQ(client_of(ids[101]), "client 101");
}

// A batch gets one HTTP answer and so one session header, though both initialize calls are
// answered in the body. The id in it must lead to the second client.
TEST_F(Endpoint, SendsTheSessionOfTheLastInitializeInABatch) {
  json batch =
      json::array({init_message({{"name", "first"}}, 1), init_message({{"name", "second"}}, 2)});
  RawAnswer answer = post(batch.dump());
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json_body().size(), 2u);
  json echo =
      rpc(call_message("echo_client"), {{"mcp-session-id", answer.header("mcp-session-id")}});
  EXPECT_EQ(echo["result"]["structuredContent"]["client"], "second");
  // A ping opens no session, so its answer carries no id.
  EXPECT_EQ(post(kPing).header("mcp-session-id"), "");
}

TEST_F(Endpoint, LogsNeitherPathsNorTokens) {
  // Set up before the requests, so that the lines they cause are captured.
  quorvix::testing::LogCapture logs;
  request("POST", "/mcp/" + token_, {}, kPing);
  // The wrong path still contains the whole token, so the search below would find it if the
  // refused path were logged.
  request("POST", "/mcp/" + token_ + "x", {}, kPing);
  request("GET", "/mcp", {{"Host", "example.com"}, {"Authorization", "Bearer " + token_}});
  for (const std::string& line : logs.lines()) {
    EXPECT_EQ(line.find(token_), std::string::npos) << line;
    EXPECT_EQ(line.find("/mcp"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quorvix::mcp::testing
