/*
 * Feeds whole input texts to stdio_bridge through string streams and compares what it writes back.
 * A line of input goes to the address in the mcp-address file: the server there is probed first,
 * then gets the message with the token from the secret store, and its answer becomes one line of
 * output. That server is either the fixture's own or a ForeignServer, which answers as the test
 * says and records the authorization headers it receives. A test has to write the address, and any
 * change to the stored token, before it calls run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "mcp/server.h"
#include "mcp/stdio_bridge.h"
#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

// Stops right after "id": so that a test adds the id and the tail itself, as in kNoServerAnswer +
// "9,\"jsonrpc\":\"2.0\"}\n". The keys stand in alphabetical order because json sorts them when it
// is dumped.
const std::string kNoServerAnswer =
    R"({"error":{"code":-32000,"message":"Quorvix is not open, or its AI connection is off. Open Quorvix and look at Settings, AI connection."},"id":)";

// Another program's HTTP server on 127.0.0.1, answering as the test says.
class ForeignServer {
 public:
  explicit ForeignServer(httplib::Server::Handler handler) {
    auto counted = [this, handler](const httplib::Request& req, httplib::Response& res) {
      // Only requests that carry the header are recorded, and before the handler runs, so a
      // refused token counts as well as an accepted one.
      if (req.has_header("authorization"))
        authorizations_.push_back(req.get_header_value("authorization"));
      ++requests_;
      handler(req, res);
    };
    http_.Get(".*", counted);
    http_.Post(".*", counted);
    // Binding comes before the thread starts, so the port is known when the constructor returns;
    // the wait for is_running below lets a test connect at once.
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~ForeignServer() {
    // stop makes listen_after_bind return; joining before it would wait for ever.
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  int requests() const { return requests_; }
  const std::vector<std::string>& authorizations() const { return authorizations_; }

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> requests_{0};
  std::vector<std::string> authorizations_;
};

// Answers a probe as the program's endpoint does, and a request as `post` says.
httplib::Server::Handler endpoint_like(std::function<void(httplib::Response&)> post) {
  return [post](const httplib::Request& req, httplib::Response& res) {
    // The 401 with the refusal text marks this server as the program's. One that answers the probe
    // with {} instead gets no token, as GivesAStaleAddressNoToken shows.
    if (req.method == "GET") {
      res.status = 401;
      res.set_content(std::string(kTokenRefusal), "text/plain; charset=utf-8");
    } else {
      post(res);
    }
  };
}

class Bridge : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    // The ofstream in address creates the file but not its folder.
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(bridge_secrets_->write("ai-token", token_));
  }

  void address(const std::string& text) {
    // Each call replaces the earlier address. Binary mode writes the text as given, so a test
    // decides whether it ends with a line end; both forms have to work.
    std::ofstream(folder_ / "mcp-address", std::ios::binary) << text;
  }

  // The bridge's whole output for the input; the program it would start does not exist.
  std::string run(const std::string& input) {
    std::istringstream in(input);
    std::ostringstream out;
    BridgeParts parts{tmp_ / "no-such-program", bridge_secrets_, folder_};
    parts.poll_every = std::chrono::milliseconds(1);  // a refused token is sent again at once
    // Zero is expected even when no server answers: a failure is told in the answer lines, not in
    // the return value.
    EXPECT_EQ(stdio_bridge(parts, in, out), 0);
    return out.str();
  }

  // Built from tmp_ while the fixture is constructed, so tmp_ must have its value before SetUp
  // runs.
  std::filesystem::path folder_ = tmp_ / "bridge" / "app.quorvix.app";
  std::shared_ptr<engine::MemorySecretStore> bridge_secrets_ =
      std::make_shared<engine::MemorySecretStore>();
};

TEST_F(Bridge, RelaysLinesAndCarriesTheSession) {
  address(mcp_address(static_cast<std::uint16_t>(port_)) + "\n");
  // Six lines go in and three answers come out: the blank line, the notification and the text that
  // is not JSON get none. The CRLF after the initialize and the missing line end after the ping
  // must not harm either message.
  const std::string input = "   \n" + init_message({{"name", "claude-code"}}, 1).dump() + "\r\n" +
                            R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                            call_message("echo_client", json::object(), 2).dump() + "\n" +
                            "not json\n" +
                            R"({"jsonrpc":"2.0","id":3,"method":"ping"})";  // no line end
  std::istringstream lines(run(input));
  std::vector<json> answers;
  // json::parse throws on a line that is not JSON, so stray output fails the test too.
  for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_EQ(answers[0]["result"]["serverInfo"]["name"], "quorvix");
  // No client header is sent: the name comes from the session of the initialize.
  EXPECT_EQ(answers[1]["result"]["structuredContent"]["client"], "Claude Code");
  EXPECT_EQ(answers[2].dump(), R"({"id":3,"jsonrpc":"2.0","result":{}})");
}

TEST_F(Bridge, AnswersARefusalWithTheServersText) {
  address(mcp_address(static_cast<std::uint16_t>(port_)));
  ASSERT_TRUE(bridge_secrets_->write("ai-token", "wrong"));
  // Only the ping has an id to answer, so the refusal appears once for three lines of input.
  EXPECT_EQ(run(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"
                "\n"
                R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                "\nnot json\n"),
            R"({"error":{"code":-32000,"message":")" + std::string(kTokenRefusal) +
                R"("},"id":5,"jsonrpc":"2.0"})"
                "\n");
}

TEST_F(Bridge, SendsARefusedTokenAgainReadAfresh) {
  // The program refuses the token until it has taken the stored one back from the keyring;
  // the bridge reads it again each time.
  std::atomic<int> refused{0};
  ForeignServer program(endpoint_like([&](httplib::Response& res) {
    // The count goes up before the token is written, so the first refusal stores "read 1". The
    // fourth POST finds the count at 3 and is answered.
    if (refused++ < 3) {
      ASSERT_TRUE(bridge_secrets_->write("ai-token", "read " + std::to_string(refused.load())));
      res.status = 401;
      res.set_content(std::string(kTokenRefusal), "text/plain; charset=utf-8");
      return;
    }
    res.set_content(R"({"id":4,"jsonrpc":"2.0","result":{}})", "application/json");
  }));
  address(mcp_address(static_cast<std::uint16_t>(program.port())));
  EXPECT_EQ(run(R"({"jsonrpc":"2.0","id":4,"method":"ping"})"
                "\n"),
            R"({"id":4,"jsonrpc":"2.0","result":{}})"
            "\n");
  EXPECT_EQ(program.authorizations(), (std::vector<std::string>{"Bearer " + token_, "Bearer read 1",
                                                                "Bearer read 2", "Bearer read 3"}));

  // A token the keyring did not give is not asked for again.
  ForeignServer refusing(endpoint_like([](httplib::Response& res) {
    res.status = 401;
    res.set_content(std::string(kTokenRefusal), "text/plain; charset=utf-8");
  }));
  address(mcp_address(static_cast<std::uint16_t>(refusing.port())));
  // The secret store fails its reads from here on, so the refusal is handed to the client after a
  // single try.
  bridge_secrets_->fail_reads(true);
  EXPECT_EQ(run(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"
                "\n"),
            R"({"error":{"code":-32000,"message":")" + std::string(kTokenRefusal) +
                R"("},"id":5,"jsonrpc":"2.0"})"
                "\n");
  EXPECT_EQ(refusing.authorizations().size(), 1u);  // sent once
}

TEST_F(Bridge, AnswersTheDefaultWithoutAServer) {
  struct Case {
    // Empty means that no address file exists. The near misses carry the port of the fixture's
    // running server, so a bridge that followed one of them could get a real answer instead of the
    // default.
    std::optional<std::string> file;
  } cases[] = {
      {std::nullopt},
      {"http://localhost:" + std::to_string(port_) + "/mcp"},
      {"https://127.0.0.1:" + std::to_string(port_) + "/mcp"},
      {"http://127.0.0.1.example.com:" + std::to_string(port_) + "/mcp"},
      {"http://user@127.0.0.1:" + std::to_string(port_) + "/mcp"},
      {"not a url"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder_ / "mcp-address");
    if (c.file) address(*c.file);
    // A null id still counts as an id and is answered with null; the batch and the message without
    // an id get no line.
    EXPECT_EQ(run(R"({"id":null,"method":"ping"})"
                  "\n"
                  R"([{"id":1,"method":"ping"}])"
                  "\n"
                  R"({"method":"ping"})"
                  "\n"),
              kNoServerAnswer + "null,\"jsonrpc\":\"2.0\"}\n")
        << c.file.value_or("(no file)");
  }
}

TEST_F(Bridge, GivesAStaleAddressNoToken) {
  ForeignServer foreign([](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  address(mcp_address(static_cast<std::uint16_t>(foreign.port())));
  EXPECT_EQ(run(R"({"id":1,"method":"ping"})"
                "\n"),
            kNoServerAnswer + "1,\"jsonrpc\":\"2.0\"}\n");
  // Shows that the bridge did reach this server, without which the empty list of authorizations
  // would prove nothing.
  EXPECT_GE(foreign.requests(), 1);
  EXPECT_TRUE(foreign.authorizations().empty());
}

TEST_F(Bridge, NeverSendsARequestTwice) {
  ForeignServer broken(endpoint_like([](httplib::Response& res) {
    // The answer breaks off after its head: the request did reach the server.
    res.set_chunked_content_provider("application/json",
                                     [](std::size_t, httplib::DataSink&) { return false; });
  }));
  address(mcp_address(static_cast<std::uint16_t>(broken.port())));
  EXPECT_EQ(run(call_message("a_change", json::object(), 9).dump() + "\n"),
            kNoServerAnswer + "9,\"jsonrpc\":\"2.0\"}\n");
  // A second POST could carry out the same change twice, so the broken answer is reported as an
  // error instead of being tried again.
  EXPECT_EQ(broken.authorizations().size(), 1u);
}

TEST_F(Bridge, WritesEachAnswerOnOneLine) {
  ForeignServer server(endpoint_like([](httplib::Response& res) {
    res.set_content("{\"id\":1,\n\"result\":\n{}}", "application/json");
  }));
  address(mcp_address(static_cast<std::uint16_t>(server.port())));
  // Each line feed becomes a space and the rest of the text stays as sent; a line feed left in
  // would split the answer into three lines.
  EXPECT_EQ(run(R"({"id":1,"method":"ping"})"
                "\n"),
            "{\"id\":1, \"result\": {}}\n");
}

}  // namespace
}  // namespace quorvix::mcp::testing
