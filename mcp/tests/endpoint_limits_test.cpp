// The endpoint as a hostile local process meets it: raw bytes on loopback sockets, no client
// library in between.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "mcp/tests/mcp_fixture.h"
#include "testing/head_shapes.h"
#include "testing/loopback.h"
#include "testing/threads.h"

namespace quorvix::mcp::testing {
namespace {

using namespace std::chrono_literals;
using quorvix::testing::answers_in;
using quorvix::testing::connect_loopback;
using quorvix::testing::exchange_raw;
using quorvix::testing::head_fields;
using quorvix::testing::HeadShape;
using quorvix::testing::kHeadShapes;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

class EndpointLimits : public McpFixture {
 protected:
  std::string head(std::string_view extra = {}, bool close = true) const {
    return fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nAuthorization: Bearer {}\r\n{}{}", host(),
                       token_, extra, close ? "Connection: close\r\n" : "");
  }
  std::string ping_request(std::string_view extra = {}, bool close = true) const {
    return head(extra, close) + fmt::format("Content-Length: {}\r\n\r\n{}", kPing.size(), kPing);
  }
  // The endpoint again, with these limits.
  void restart(const HttpOptions& options) {
    http_->stop();
    http_ = std::make_unique<HttpServer>(options, mcp_router(*server_));
    port_ = http_->bind_port("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    http_->start();
  }
  // An authorised ping on a new connection, answered within `within`.
  bool pings_within(std::chrono::milliseconds within) const {
    return send_raw(port_, ping_request(), std::chrono::duration_cast<std::chrono::seconds>(within))
               .body == kPong;
  }
};

// A connection that takes in little, so that answers to it back up in the server; -1 when
// none is made.
int slow_reader(int port) { return quorvix::testing::connect_loopback(port, 2048); }

// Answered, and closed long before the idle time (5 s): nothing more can come.
TEST_F(EndpointLimits, AnswersARequestWhoseSenderEndsRightAfterIt) {
  int answered = 0;
  int closed = 0;
  for (int i = 0; i < 40; ++i) {
    bool ended = false;
    const std::string raw = exchange_raw(port_, ping_request({}, false), true, 2s, &ended);
    answered += raw.starts_with("HTTP/1.1 200") && raw.ends_with(kPong);
    closed += ended;
  }
  EXPECT_EQ(answered, 40);
  EXPECT_EQ(closed, 40);
}

TEST_F(EndpointLimits, RefusesControlBytesAndBareLineEndsInTheHead) {
  const std::string ping_length = fmt::format("Content-Length: {}\r\n", kPing.size());
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"a NUL in a value", head(std::string("X-A: 1\0"
                                            "2\r\n",
                                            10)) +
                               ping_length + "\r\n" + kPing},
      {"a lone CR in a value", head("X-A: 1\r2\r\n") + ping_length + "\r\n" + kPing},
      {"a bare LF ending a line", head("X-A: 1\n") + ping_length + "\r\n" + kPing},
      {"a bare LF ending the head", head() + ping_length + "\n" + kPing},
      {"a bare LF ending the request line",
       fmt::format("POST /mcp HTTP/1.1\nHost: {}\r\nAuthorization: Bearer {}\r\n", host(), token_) +
           ping_length + "\r\n" + kPing},
      {"a NUL in the path", std::string("POST /mcp\0x HTTP/1.1\r\n", 22) + "Host: " + host() +
                                "\r\n" + ping_length + "\r\n" + kPing},
      {"a blank before a colon", head("X-A : 1\r\n") + ping_length + "\r\n" + kPing},
  };
  for (const Case& c : cases) {
    const std::string raw = exchange_raw(port_, c.bytes);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 400")) << c.name << ": " << raw;
    EXPECT_EQ(answers_in(raw), 1) << c.name;
  }
  // A chunk size may have any number of leading zeros.
  const std::string zeros = head("Transfer-Encoding: chunked\r\n") + "\r\n" +
                            fmt::format("{:0>20x}\r\n", kPing.size()) + kPing + "\r\n0\r\n\r\n";
  EXPECT_TRUE(exchange_raw(port_, zeros).ends_with(kPong));
}

TEST_F(EndpointLimits, ServesNoRequestHiddenBehindABareLineFeed) {
  // The bytes after the head are a request of their own to a server that ends the line at the
  // bare LF and so frames no body.
  const std::string inner = ping_request();
  const std::string outer =
      head(fmt::format("X-A: 1\nContent-Length: {}\r\n", inner.size()), false) + "\r\n" + inner;
  const std::string raw = exchange_raw(port_, outer);
  EXPECT_EQ(answers_in(raw), 1) << raw;
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 400")) << raw;
}

TEST_F(EndpointLimits, AnswersNoRangeOfAnAnswer) {
  std::string ranges = "Range: bytes=0-0";
  for (int i = 0; i < 200; ++i) ranges += ",0-";
  const RawAnswer answer = send_raw(port_, ping_request(ranges + "\r\n"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kPong);
}

TEST_F(EndpointLimits, AnswersWhileClientsLeaveTheirAnswersUnread) {
  // Each asks for an answer of 1 MiB and never reads it.
  const json call = call_message("echo_client", {{"pad", std::string(256 * 1024, 'x')}});
  const std::string echo = json::array({call, call, call, call}).dump();
  std::vector<int> readers;
  for (int i = 0; i < 70; ++i) {
    const int fd = slow_reader(port_);
    if (fd < 0) continue;
    quorvix::testing::send_all(
        fd, head({}, false) + fmt::format("Content-Length: {}\r\n\r\n{}", echo.size(), echo));
    readers.push_back(fd);
  }
  EXPECT_TRUE(pings_within(3s));
  for (int fd : readers) ::close(fd);
}

// A client that reads none of its answers fills its connection's buffers; what the server
// writes next to it, an answer or a "100 Continue", must wait without holding up anyone else.
TEST_F(EndpointLimits, AnswersWhileAClientsBuffersAreFull) {
  std::vector<int> readers;
  for (int i = 0; i < 40; ++i) {
    const int fd = slow_reader(port_);
    if (fd < 0) continue;
    std::string pipelined;
    for (int n = 0; n < 300 + 7 * i; ++n) pipelined += ping_request({}, false);
    pipelined += head("Expect: 100-continue\r\n", false) + "Content-Length: 5\r\n\r\n";
    ::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    readers.push_back(fd);
  }
  int answered = 0;
  for (int i = 0; i < 5; ++i) answered += pings_within(2s);
  for (int fd : readers) ::close(fd);
  EXPECT_EQ(answered, 5);
}

TEST_F(EndpointLimits, AnswersWhileManySendChunksOfOneByte) {
  std::vector<int> senders;
  for (int i = 0; i < 64; ++i) {
    const int fd = connect_loopback(port_);
    std::string start =
        fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nTransfer-Encoding: chunked\r\n\r\n", host());
    for (int c = 0; c < 50'000; ++c) start += "1\r\nx\r\n";
    quorvix::testing::send_all(fd, start);
    senders.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : senders) ::send(fd, "1\r\nx\r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  });
  int answered = 0;
  for (int i = 0; i < 5; ++i) answered += pings_within(2s);
  done = true;
  trickle.join();
  for (int fd : senders) ::close(fd);
  EXPECT_EQ(answered, 5);
}

// Bodies that are held at once, half sent or queued for a worker, stay within one budget:
// past it a body is refused at once rather than held.
TEST_F(EndpointLimits, HoldsNoMoreBodiesThanItsBudget) {
  const std::size_t size = 2u << 20;
  std::vector<int> held;
  for (int i = 0; i < 60; ++i) {
    const int fd = connect_loopback(port_);
    quorvix::testing::send_all(fd, head() + fmt::format("Content-Length: {}\r\n\r\n", size));
    quorvix::testing::send_all(fd, std::string(size - 1, ' '));
    held.push_back(fd);
  }
  int busy = 0;
  for (const std::string& got : quorvix::testing::first_bytes(held, 2s)) {
    if (got.starts_with("HTTP/1.1 503")) {
      ++busy;
      EXPECT_NE(got.find("Retry-After: "), std::string::npos) << got;
    }
  }
  for (int fd : held) ::close(fd);
  EXPECT_GE(busy, 30);
  // The budget comes back as the server sees each client go, which on a loaded machine takes
  // a moment: until then a ping may still be told the server is busy.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool served = pings_within(5s);
  while (!served && std::chrono::steady_clock::now() < deadline) served = pings_within(5s);
  EXPECT_TRUE(served);
}

// Requests whose whole body has come wait for a worker on a suspended connection: counted
// within the connection limit, and their bodies within the budget.
TEST_F(EndpointLimits, QueuesNoMoreBodiesForTheWorkersThanItsBudget) {
  // Every worker waits in a tool until the server stops.
  const std::string wait = call_message("wait_for_stop").dump();
  std::vector<OpenConnection> waiting;
  for (std::size_t i = 0; i < mcp_http_options().workers; ++i) {
    waiting.emplace_back(port_,
                         head() + fmt::format("Content-Length: {}\r\n\r\n{}", wait.size(), wait));
  }
  const std::string body = kPing + std::string(1u << 20, ' ');
  std::vector<int> queued;
  for (int i = 0; i < 60; ++i) {
    const int fd = connect_loopback(port_);
    quorvix::testing::send_all(
        fd, head() + fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body));
    queued.push_back(fd);
  }
  int busy = 0;
  for (const std::string& got : quorvix::testing::first_bytes(queued, 2s)) {
    busy += got.starts_with("HTTP/1.1 503");
  }
  for (int fd : queued) ::close(fd);
  EXPECT_GE(busy, 20);
}

// A tool that waits on outside work goes on on a worker: however many wait, none holds the
// loops that read and answer every other call.
TEST_F(EndpointLimits, AnswersWhileToolsWaitOnOutsideWork) {
  const std::string wait = call_message("wait_for_stop").dump();
  const int count = static_cast<int>(2 * mcp_http_options().loops);
  std::vector<OpenConnection> waiting;
  for (int i = 0; i < count; ++i) {
    waiting.emplace_back(port_,
                         head() + fmt::format("Content-Length: {}\r\n\r\n{}", wait.size(), wait));
  }
  EXPECT_TRUE(quorvix::testing::comes_true_within(10s, [&] { return tools_waiting >= count; }));
  EXPECT_TRUE(pings_within(5s));
}

TEST_F(EndpointLimits, TakesNoBodyFromACallerWithoutTheToken) {
  // Refused from the head: the body is never waited for, so none is held.
  const std::size_t size = 1u << 20;
  std::vector<int> sent;
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_loopback(port_);
    quorvix::testing::send_all(
        fd, fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\nContent-Length: {}\r\n\r\nxx", host(),
                        size));
    sent.push_back(fd);
  }
  int refused = 0;
  for (const std::string& got : quorvix::testing::first_bytes(sent, 3s)) {
    refused += got.starts_with("HTTP/1.1 401");
  }
  for (int fd : sent) ::close(fd);
  EXPECT_EQ(refused, 20);
}

// A refusal decided from the head goes out at once and ends the connection, however much of
// the body is still to come.
TEST_F(EndpointLimits, AnswersARefusalFromTheHeadAtOnce) {
  const std::string no_token = fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\n", host());
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"a chunked body without the token", no_token + chunked + "5\r\nhello\r\n", 401},
      {"a chunk size of 16 digits without the token",
       no_token + chunked + "FFFFFFFFFFFFFFFF\r\nhello", 401},
      {"a length past the limit without the token", no_token + "Content-Length: 3000000\r\n\r\nxx",
       413},
      {"a length past the limit with the token",
       head({}, false) + "Content-Length: 3000000\r\n\r\nxx", 413},
      {"a chunk past the limit with the token",
       head({}, false) + chunked + fmt::format("{:x}\r\n", 3u << 20) +
           std::string(kBodyLimit + 1, 'x'),
       413},
      // Declared past the limit, and only two bytes of it sent: refused from the size alone.
      {"a chunk size of 16 digits with the token",
       head({}, false) + chunked + "ffffffffffffffff\r\nxx", 413},
      {"a chunk size of 15 digits with the token",
       head({}, false) + chunked + "fffffffffffffff\r\nxx", 413},
      {"a chunk of 8 MiB with the token", head({}, false) + chunked + "800000\r\nxx", 413},
      {"a second chunk past the limit with the token",
       head({}, false) + chunked + "5\r\nhello\r\n800000;x=1\r\nxx", 413},
  };
  for (const Case& c : cases) {
    // The client sends no more and waits for the server to close.
    const std::string raw = exchange_raw(port_, c.bytes, false, 20s);
    EXPECT_TRUE(raw.starts_with(fmt::format("HTTP/1.1 {}", c.status)))
        << c.name << ": " << raw.substr(0, 200);
  }
}

// Callers without the token cannot keep one with it out: at the limit, the server closes their
// connections to let it in. Nothing else frees a place here: the time-outs are far off.
TEST_F(EndpointLimits, LetsACallInPastALimitHeldWithoutTheToken) {
  HttpOptions options = mcp_http_options();
  options.most_connections = 32;
  options.idle_time = 120s;
  options.head_time = 120s;
  options.body_time = 120s;
  restart(options);
  const std::string no_token = fmt::format("POST /mcp HTTP/1.1\r\nHost: {}\r\n", host());
  std::vector<OpenConnection> flood;
  for (int i = 0; i < 16; ++i) {
    flood.emplace_back(port_, "");
    flood.emplace_back(port_, no_token);
    flood.emplace_back(port_, no_token + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n");
  }
  EXPECT_TRUE(pings_within(10s));
}

// The budget counts the body bytes held, not the most that each body may bring: slow uploads
// hold little and leave room for the calls beside them.
TEST_F(EndpointLimits, CountsTheBodiesItHoldsNotTheirLimits) {
  const std::string asks = head("Expect: 100-continue\r\n", false);
  std::vector<OpenConnection> slow;
  for (int i = 0; i < 24; ++i) {
    slow.emplace_back(port_, asks + "Transfer-Encoding: chunked\r\n\r\n");
    slow.emplace_back(port_, asks + fmt::format("Content-Length: {}\r\n\r\n", kBodyLimit));
  }
  for (const OpenConnection& upload : slow) {
    // Taken: the server asks for the body.
    ASSERT_TRUE(upload.receive_within(10s).starts_with("HTTP/1.1 100"));
    quorvix::testing::send_all(upload.fd(), "1\r\nx\r\n");
  }
  const std::string body = kPing + std::string(1u << 20, ' ');
  const RawAnswer answer =
      send_raw(port_, head() + fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body), 10s);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kPong);
}

TEST_F(EndpointLimits, KeepsAHalfSentRequestThroughAFloodOfIdleConnections) {
  const std::string body = kPing + std::string(1u << 20, ' ');
  const int fd = connect_loopback(port_);
  const std::string request =
      head() + fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body;
  std::size_t sent = request.size() / 2;
  quorvix::testing::send_all(fd, std::string_view(request).substr(0, sent));
  std::vector<OpenConnection> idle;
  // Past the connection limit: the last ones wait to be let in. The upload goes on meanwhile,
  // so that only the flood could end it.
  for (std::size_t i = 0; i < http_->connection_limit() + 50; ++i) {
    idle.emplace_back(port_, "");
    if (i % 50 == 0) {
      quorvix::testing::send_all(fd, std::string_view(request).substr(sent, 1024));
      sent += 1024;
    }
  }
  quorvix::testing::send_all(fd, std::string_view(request).substr(sent));
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string raw;
  std::array<char, 4096> buffer{};
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
    raw.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << raw.substr(0, 200);
}

// Every head up to 16 KiB whose fields the server's memory for a head holds is served, and
// every other head is refused with 431: never a close without an answer.
TEST_F(EndpointLimits, AnswersEveryHeadUpTo16KiB) {
  const std::string body =
      fmt::format("Connection: close\r\nContent-Length: {}\r\n\r\n{}", kPing.size(), kPing);
  for (const HeadShape& shape : kHeadShapes) {
    for (std::size_t size = 1'000; size < 17'500; size += 73) {
      const std::string request = head({}, false) + head_fields(shape, size) + body;
      const std::size_t head_size = request.size() - kPing.size();
      const std::string raw = exchange_raw(port_, request);
      if (head_size <= 16'384) {
        EXPECT_TRUE(raw.ends_with(kPong))
            << shape.what << ", " << head_size << ": " << raw.substr(0, 60);
      } else {
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 431")) << shape.what << ", " << head_size;
      }
      if (!raw.starts_with("HTTP/1.1 200") && !raw.starts_with("HTTP/1.1 431")) break;
    }
  }
}

// A call whose client has gone is stopped, and frees its worker: the calls that come after
// it get one.
TEST_F(EndpointLimits, StopsTheCallsOfClientsThatLeft) {
  const std::string wait = call_message("wait_for_stop").dump();
  const std::string request =
      head() + fmt::format("Content-Length: {}\r\n\r\n{}", wait.size(), wait);
  const int count = static_cast<int>(mcp_http_options().workers);
  {
    std::vector<OpenConnection> leaving;
    for (int i = 0; i < count; ++i) leaving.emplace_back(port_, request);
    ASSERT_TRUE(quorvix::testing::comes_true_within(20s, [&] { return tools_waiting >= count; }));
  }
  EXPECT_TRUE(quorvix::testing::comes_true_within(10s, [] { return tools_waiting == 0; }));
  EXPECT_TRUE(tool_stopped);
  // A following call on the workers gets one.
  OpenConnection next(port_, request);
  EXPECT_TRUE(quorvix::testing::comes_true_within(10s, [] { return tools_waiting == 1; }));
}

}  // namespace
}  // namespace quorvix::mcp::testing
