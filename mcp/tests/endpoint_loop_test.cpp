// What the endpoint answers on the loop that read a request, and what it sends to the workers:
// a call that may wait for a database reader or the writer never holds the other connections
// of its loop.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/api/dispatch.h"
#include "engine/settings/settings_update.h"
#include "mcp/tests/mcp_fixture.h"
#include "testing/loopback.h"
#include "testing/whole_answers.h"

namespace quorvix::mcp::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Holds the database's writer until it goes, as a long import does.
class HeldWriter {
 public:
  explicit HeldWriter(db::Db& db)
      : thread_([&db, this] {
          (void)db.write([&](db::Writer&) -> db::DbResult<void> {
            held_.count_down();
            release_.wait();
            return {};
          });
        }) {
    held_.wait();
  }
  ~HeldWriter() { release(); }
  void release() {
    if (!released_) release_.count_down();
    released_ = true;
  }

 private:
  std::latch held_{1};
  std::latch release_{1};
  bool released_ = false;
  std::jthread thread_;
};

// Holds every reader, as an export and backups on the workers do.
class HeldReaders {
 public:
  explicit HeldReaders(db::Db& db) {
    for (auto& reader : readers_) reader.emplace(db.read_connection());
  }
  void release() {
    for (auto& reader : readers_) reader.reset();
  }

 private:
  std::array<std::optional<db::Db::ReadGuard>, 3> readers_;
};

// The real catalogue over the fixture's engine, with one idea in the library.
class EndpointLoops : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    http_->stop();
    server_ = std::make_unique<McpServer>(*engine_);
    http_ = std::make_unique<HttpServer>(mcp_http_options(), mcp_router(*server_));
    port_ = http_->bind_port("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    http_->start();
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), {{"aiWrite", true}}));
    ASSERT_TRUE(engine::api::dispatch(*engine_, engine::Caller::page(), "product.add",
                                      {{"name", "Habit"}, {"kind", "idea"}}));
    // Kept connections, each answered once, so that every loop holds some of them.
    for (int i = 0; i < 64; ++i) kept_.emplace_back(port_, std::string());
    ASSERT_TRUE(pings_answered(true));
  }

  std::string message_request(const std::string& body) const {
    return fmt::format(
        "POST /mcp HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\n"
        "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        host(), token_, body.size(), body);
  }

  // Every fourth kept connection carries a call, the others pings: however the connections
  // fell to the loops, some loop holds both.
  static bool carries_call(std::size_t i) { return i % 4 == 0; }

  // A ping on each kept connection that carries none of the calls (on all of them with
  // `all`), each answered.
  bool pings_answered(bool all = false) {
    std::vector<int> fds;
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (!all && carries_call(i)) continue;
      quorvix::testing::send_all(kept_[i].fd(), message_request(kPing));
      fds.push_back(kept_[i].fd());
    }
    int answered = 0;
    for (const std::string& got : quorvix::testing::whole_answers(fds, 10s)) {
      answered += got.starts_with("HTTP/1.1 200") && got.ends_with(R"("result":{}})");
    }
    EXPECT_EQ(answered, static_cast<int>(fds.size()));
    return answered == static_cast<int>(fds.size());
  }

  // Sends the message on every fourth kept connection while `held` holds what it needs, then
  // pings on the others twice: the second round comes after each loop has surely read what
  // was sent to it. Answers the calls' own answers, which come once `release` ran.
  template <class Held>
  std::vector<std::string> answered_beside_pings(const std::string& message, Held& held) {
    std::vector<int> calls;
    for (std::size_t i = 0; i < kept_.size(); i += 4) {
      quorvix::testing::send_all(kept_[i].fd(), message_request(message));
      calls.push_back(kept_[i].fd());
    }
    const bool first = pings_answered();
    const bool second = pings_answered();
    EXPECT_TRUE(first && second) << message;
    held.release();
    return quorvix::testing::whole_answers(calls, 20s);
  }

  std::vector<quorvix::testing::OpenConnection> kept_;
};

TEST_F(EndpointLoops, AnswersEveryLoopsPingsWhileACallWaitsForAReader) {
  // The client's use is written now, so that the quick calls below need not write it and
  // would run on the loop if a reader were free.
  ASSERT_EQ(rpc(call_message("list_apps"))["result"]["isError"], false);
  const std::string list_apps = call_message("list_apps").dump();
  const std::string batch =
      json::array({json::parse(kPing), call_message("list_apps", {}, 2)}).dump();
  const std::string two_reads =
      json::array({call_message("list_apps", {}, 1), call_message("list_apps", {}, 2)}).dump();
  for (const std::string& message : {list_apps, batch, two_reads}) {
    HeldReaders readers(*engine_->db);
    for (const std::string& answer : answered_beside_pings(message, readers)) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << message << ": " << answer;
      EXPECT_NE(answer.find("Habit"), std::string::npos) << message << ": " << answer;
    }
  }
}

TEST_F(EndpointLoops, AnswersEveryLoopsPingsWhileACallWaitsForTheWriter) {
  const json messages[] = {
      call_message("rename_app", {{"app", 1}, {"name", "Streak"}}),
      call_message("list_apps"),  // a quick read, whose record of the client's use is due
      init_message({{"name", "claude-code"}}),
  };
  for (const json& message : messages) {
    clock_now_ += 60;  // each meets a write of the client's use that is due
    HeldWriter writer(*engine_->db);
    for (const std::string& answer : answered_beside_pings(message.dump(), writer)) {
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << message << ": " << answer;
      EXPECT_EQ(answer.find(R"("isError":true)"), std::string::npos) << answer;
    }
  }
}

}  // namespace
}  // namespace quorvix::mcp::testing
