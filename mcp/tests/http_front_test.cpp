/*
 * Checks how raw HTTP/1.1 bytes are framed into requests, then how a running front treats its
 * clients over loopback. The framing test works on plain strings and needs no server. The others
 * share a fixture that mounts the routes, binds a port and only then starts the front, keeping
 * both front and port for the test body. Their clients write raw bytes, so one can stay silent,
 * stop halfway through a head or hold back its body.
 */
#include "mcp/http_front.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

using namespace std::chrono_literals;
using State = RequestFrame::State;

// Several inputs end in a stray "GET", the start of a next request, which the frame's size must
// leave out. For "a length", the field and blank line take 21 bytes and the body 3, hence
// head.size() + 24 with "GET" uncounted. For "chunked", 30 bytes of field and blank line, 8 of
// chunk and 5 of closing chunk make 43.
TEST(FrameRequest, FramesEveryBodyAndCountsItAgainstTheLimit) {
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string name, bytes;
    State state;
    // Compared only when the state is Whole; the other cases leave it at 0.
    std::size_t size = 0;
  } cases[] = {
      {"half a head", "POST / HTTP/1.1\r\nHos", State::More},
      {"no body", "GET / HTTP/1.1\r\n\r\nGET", State::Whole, 18},
      {"a length", head + "Content-Length: 3\r\n\r\nabcGET", State::Whole, head.size() + 24},
      {"half a length", head + "Content-Length: 3\r\n\r\nab", State::More},
      {"a length over the limit", head + "Content-Length: 11\r\n\r\n", State::TooLarge},
      {"a length at the limit", head + "Content-Length: 10\r\n\r\n0123456789", State::Whole,
       head.size() + 32},
      {"two lengths", head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", State::Bad},
      {"a length that is no number", head + "Content-Length: 1x\r\n\r\n", State::Bad},
      {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nGET", State::Whole,
       head.size() + 43},
      {"chunked in capitals", head + "transfer-encoding: CHUNKED\r\n\r\n0\r\n\r\n", State::Whole,
       head.size() + 35},
      {"chunked past the limit", head + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\n",
       State::TooLarge},
      {"chunked past the limit before its data came",
       head + "Transfer-Encoding: chunked\r\n\r\nfffffff\r\n", State::TooLarge},
      {"chunked, waiting for the end", head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       State::More},
      {"chunked with a bad size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", State::Bad},
      {"another coding", head + "Transfer-Encoding: gzip\r\n\r\n", State::Bad},
      {"a head too long", "GET / HTTP/1.1\r\nX: " + std::string(70'000, 'a'), State::HeadTooLarge},
  };
  for (const Case& c : cases) {
    // The limit of 10 counts body bytes, not the head or the chunk framing: the chunks of 6 and 5
    // add up to 11 and are refused at the second size line, before its data.
    RequestFrame frame = frame_request(c.bytes, 10);
    EXPECT_EQ(frame.state, c.state) << c.name;
    if (c.state == State::Whole) {
      EXPECT_EQ(frame.size, c.size) << c.name;
    }
  }
}

class Front : public ::testing::Test {
 protected:
  // Serves "/hello" and the routes given, all mounted before the first request.
  void start(FrontOptions options, const std::function<void(HttpFront&)>& routes = {}) {
    front_ = std::make_unique<HttpFront>(std::move(options));
    front_->Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    // Calling an empty std::function throws, so a test without routes of its own skips this.
    if (routes) routes(*front_);
    // Port 0 lets the system pick a free one, so tests running side by side do not collide.
    port_ = front_->bind_port("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    front_->start();
  }
  // With `close` false the connection stays open after the answer, as a kept-alive client's would.
  std::string hello(bool close = true) const {
    return "GET /hello HTTP/1.1\r\nHost: x\r\n" +
           std::string(close ? "Connection: close\r\n" : "") + "\r\n";
  }

  std::unique_ptr<HttpFront> front_;
  int port_ = 0;
};

TEST_F(Front, ClosesAConnectionThatSendsNoWholeHeadInTime) {
  FrontOptions options;
  options.head_time = 100ms;
  start(options);
  OpenConnection idle(port_, "");
  OpenConnection half(port_, "GET /hello HTTP/1.1\r\nHo");
  OpenConnection kept(port_, hello(false));  // answered, then idle between requests
  EXPECT_TRUE(idle.closed_within(5s));
  EXPECT_TRUE(half.closed_within(5s));
  EXPECT_TRUE(kept.closed_within(5s));
  // Closing the three leaves the front able to serve a newcomer.
  EXPECT_EQ(send_raw(port_, hello()).status, 200);
}

TEST_F(Front, TellsAClientThatAsksFirstToSendItsBody) {
  start({}, [](HttpFront& front) {
    front.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
  });
  OpenConnection asking(port_,
                        "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                        "Content-Length: 5\r\nConnection: close\r\n\r\n");
  std::array<char, 64> buffer{};
  timeval tv{5, 0};
  ::setsockopt(asking.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  // The body is still unsent here, so what arrives can only be the interim answer. The receive
  // time-out of 5 s makes a missing one fail the test instead of hanging it.
  ssize_t n = ::recv(asking.fd(), buffer.data(), buffer.size(), 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)),
            "HTTP/1.1 100 Continue\r\n\r\n");
  ::send(asking.fd(), "hello", 5, MSG_NOSIGNAL);
  std::string answer;
  // Reads until the front closes, as the request's "Connection: close" asks.
  while ((n = ::recv(asking.fd(), buffer.data(), buffer.size(), 0)) > 0) {
    answer.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("hello")) << answer;
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
}

TEST_F(Front, LongWaitsHaveWorkersOfTheirOwn) {
  FrontOptions options;
  options.workers = 2;
  // The clients below ask for "/wait?x=1", so this matches only if the path comes without its
  // query.
  options.waits = [](std::string_view, std::string_view path) { return path == "/wait"; };
  std::atomic<bool> release{false};
  start(options, [&release](HttpFront& front) {
    front.Get("/wait", [&release](const httplib::Request&, httplib::Response& res) {
      // Gives up after about 10 s (2000 times 5 ms), longer than the 5 s that hello() gets below,
      // so waits holding both workers would show as a failure.
      for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(5ms);
      res.set_content("waited", "text/plain");
    });
  });
  std::vector<OpenConnection> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.emplace_back(port_, "GET /wait?x=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // Every call worker would be held by a wait; none is.
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  // Set before the stop so that the sleeping handlers return. They hold a reference to this local,
  // while front_ belongs to the fixture and outlives the test body.
  release = true;
  front_->stop();  // before `release` goes
}

TEST_F(Front, StopsAtOnceWithIdleClientsAndAnswersInFlight) {
  start({});
  std::vector<OpenConnection> clients;
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, hello(false));
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, "");
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, "GET /hello HTTP/1.1\r\nHo");
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  std::atomic<bool> stopped{false};
  // Stops on a thread of its own, so that the clients can be watched while the stop is still under
  // way.
  std::thread stopper([&] {
    front_->stop();
    stopped = true;
  });
  // Each client sees its connection closed long before a keep-alive or read time-out.
  for (const OpenConnection& client : clients) EXPECT_TRUE(client.closed_within(3s));
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(front_->serving());
}

}  // namespace
}  // namespace quorvix::mcp::testing
