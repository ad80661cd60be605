#include "mcp/http_server.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/tests/mcp_fixture.h"
#include "testing/loopback.h"

namespace quorvix::mcp::testing {
namespace {

using namespace std::chrono_literals;

class Server : public ::testing::Test {
 protected:
  // Serves "/hello" and the routes given (path to route), all known before the first request.
  void start(HttpOptions options,
             std::function<std::optional<HttpRoute>(const HttpRequest&)> routes = {}) {
    server_ = std::make_unique<HttpServer>(options, [routes](const HttpRequest& head) {
      if (routes) {
        if (auto route = routes(head)) return *route;
      }
      if (head.path != "/hello") return HttpRoute::refuse(HttpAnswer::empty(404), 0);
      HttpRoute route;
      route.serve = [](HttpRequest&&, HttpReply reply) {
        reply.send(HttpAnswer::text(200, "hello", "text/plain"));
      };
      return route;
    });
    port_ = server_->bind_port("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    server_->start();
  }
  // Serves "/wait", as admitted, on the loop by keeping its reply in parked_, unanswered.
  void start_parking(HttpOptions options) {
    start(options, [this](const HttpRequest& head) -> std::optional<HttpRoute> {
      if (head.path != "/wait") return std::nullopt;
      HttpRoute route;
      route.runs = HttpRoute::Runs::Loop;
      route.admitted = true;
      route.serve = [this](HttpRequest&&, HttpReply reply) {
        {
          std::scoped_lock lock(parked_mutex_);
          parked_.push_back(std::move(reply));
        }
        parked_more_.notify_all();
      };
      return route;
    });
  }
  // Whether `count` replies are parked within the time.
  bool parked_within(std::size_t count, std::chrono::seconds time) {
    std::unique_lock lock(parked_mutex_);
    return parked_more_.wait_for(lock, time, [&] { return parked_.size() >= count; });
  }
  std::string hello(bool close = true) const {
    return "GET /hello HTTP/1.1\r\nHost: x\r\n" +
           std::string(close ? "Connection: close\r\n" : "") + "\r\n";
  }

  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::mutex parked_mutex_;
  std::condition_variable parked_more_;
  std::vector<HttpReply> parked_;
};

// A route that echoes its body, admitted when the request carries the key.
std::optional<HttpRoute> echo_route(const HttpRequest& head) {
  if (head.path != "/echo") return std::nullopt;
  HttpRoute route;
  route.body_limit = 1'000;
  route.admitted = head.header("X-Key") == "k";
  route.serve = [](HttpRequest&& request, HttpReply reply) {
    reply.send(HttpAnswer::text(200, request.body, "text/plain"));
  };
  return route;
}

TEST_F(Server, ClosesAConnectionThatFallsSilent) {
  HttpOptions options;
  options.idle_time = 1s;
  start(options);
  OpenConnection idle(port_, "");
  OpenConnection half(port_, "GET /hello HTTP/1.1\r\nHo");
  OpenConnection kept(port_, hello(false));  // answered, then idle between requests
  EXPECT_TRUE(idle.closed_within(5s));
  EXPECT_TRUE(half.closed_within(5s));
  EXPECT_TRUE(kept.closed_within(5s));
  EXPECT_EQ(send_raw(port_, hello()).status, 200);
}

TEST_F(Server, ClosesAConnectionWhoseHeadComesTooSlowly) {
  HttpOptions options;
  options.head_time = 1s;
  start(options);
  // A byte at a time, never silent for long: only the head's own deadline ends it.
  const std::string head = "GET /hello HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
  OpenConnection slow(port_, "");
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    if (::send(slow.fd(), &head[i], 1, MSG_NOSIGNAL) != 1) break;
    closed = slow.closed_within(100ms);
  }
  EXPECT_TRUE(closed || slow.closed_within(1s));
  EXPECT_EQ(send_raw(port_, hello()).status, 200);
}

TEST_F(Server, TellsAClientThatAsksFirstToSendItsBody) {
  start({}, [](const HttpRequest& head) -> std::optional<HttpRoute> {
    if (head.path != "/echo") return std::nullopt;
    HttpRoute route;
    route.body_limit = 100;
    route.serve = [](HttpRequest&& request, HttpReply reply) {
      reply.send(HttpAnswer::text(200, request.body, "text/plain"));
    };
    return route;
  });
  OpenConnection asking(port_,
                        "POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                        "Content-Length: 5\r\nConnection: close\r\n\r\n");
  std::array<char, 64> buffer{};
  timeval tv{5, 0};
  ::setsockopt(asking.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ssize_t n = ::recv(asking.fd(), buffer.data(), buffer.size(), 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)),
            "HTTP/1.1 100 Continue\r\n\r\n");
  ::send(asking.fd(), "hello", 5, MSG_NOSIGNAL);
  std::string answer;
  while ((n = ::recv(asking.fd(), buffer.data(), buffer.size(), 0)) > 0) {
    answer.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_TRUE(answer.ends_with("hello")) << answer;
  EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
}

TEST_F(Server, LongWaitsHoldNoWorker) {
  HttpOptions options;
  options.workers = 2;
  start_parking(options);
  std::vector<OpenConnection> waiting;
  for (int i = 0; i < 20; ++i) {
    waiting.emplace_back(port_, "GET /wait?x=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // Both workers would be held by a wait; none is.
  ASSERT_TRUE(parked_within(20, 10s));
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  // A parked reply answers from any thread.
  std::vector<HttpReply> answering;
  {
    std::scoped_lock lock(parked_mutex_);
    answering.swap(parked_);
  }
  for (HttpReply& reply : answering) reply.send(HttpAnswer::text(200, "waited", "text/plain"));
  EXPECT_EQ(answering.size(), 20u);
  server_->stop();
}

// The library answers a bad request line itself; told to stop while it does, it would read a
// null answer and crash. Every stop here comes as such lines arrive.
TEST_F(Server, StopsAsRequestLinesTheLibraryRefusesArrive) {
  for (int round = 0; round < 20; ++round) {
    start({});
    std::vector<OpenConnection> clients;
    for (int i = 0; i < 100; ++i) clients.emplace_back(port_, "GET\t/hello HTTP/1.1\r\n\r\n");
    server_->stop();
    EXPECT_FALSE(server_->serving());
  }
}

TEST_F(Server, StopsAtOnceWithIdleClientsAndAnswersInFlight) {
  start_parking({});
  std::vector<OpenConnection> clients;
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, hello(false));
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, "");
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, "GET /hello HTTP/1.1\r\nHo");
  for (int i = 0; i < 20; ++i) clients.emplace_back(port_, "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    server_->stop();
    stopped = true;
  });
  // Each client sees its connection closed long before a keep-alive or read time-out.
  for (const OpenConnection& client : clients) EXPECT_TRUE(client.closed_within(3s));
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(server_->serving());
  // Replies after the stop go nowhere.
  std::scoped_lock lock(parked_mutex_);
  for (HttpReply& reply : parked_) reply.send(HttpAnswer::empty(200));
}

// At its limit the server closes connections that showed no credential, oldest first, so that
// one that shows it gets in; an upload that showed it is never closed for room. Nothing else
// frees a place here: the time-outs are far off.
TEST_F(Server, MakesRoomForACredentialByClosingConnectionsWithout) {
  HttpOptions options;
  options.most_connections = 16;
  options.idle_time = 120s;
  options.head_time = 120s;
  start(options, echo_route);
  const std::string admitted =
      "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nContent-Length: 10\r\n";
  // Taken before the flood comes: the server asks for its body.
  OpenConnection upload(port_, admitted + "Expect: 100-continue\r\n\r\n");
  ASSERT_TRUE(upload.receive_within(10s).starts_with("HTTP/1.1 100"));
  quorvix::testing::send_all(upload.fd(), "hello");
  std::vector<OpenConnection> flood;
  for (int i = 0; i < 12; ++i) {
    flood.emplace_back(port_, "");
    flood.emplace_back(port_, "POST /echo HTTP/1.1\r\nHost: x\r\nX-");
    flood.emplace_back(port_, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nhe");
  }
  const RawAnswer answer = send_raw(port_, admitted + "Connection: close\r\n\r\n0123456789", 10s);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "0123456789");
  quorvix::testing::send_all(upload.fd(), " you!");
  const std::string raw = upload.receive_within(10s);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << raw;
  EXPECT_TRUE(raw.ends_with("hello you!")) << raw;
}

// A parked request whose client has gone gives up its place: nothing else would end it.
TEST_F(Server, FreesThePlaceOfAWaitWhoseClientLeft) {
  HttpOptions options;
  options.most_connections = 8;
  start_parking(options);
  {
    // Every place taken, one after the other.
    std::vector<OpenConnection> waiting;
    for (std::size_t i = 0; i < 8; ++i) {
      waiting.emplace_back(port_, "GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_TRUE(parked_within(i + 1, 10s));
    }
  }
  EXPECT_EQ(send_raw(port_, hello(), 10s).status, 200);
}

// Below its open-file limit the server refuses no file to anything else and takes no more
// connections than it has files for: the loop does not spin on accepts that fail.
// The check for bare line ends and NULs refuses nothing that a client may lawfully send.
TEST_F(Server, ServesEveryLawfulHead) {
  start({});
  const std::string line = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string_view what;
    std::string head;
  } cases[] = {
      {"an empty value", line + "X-A:\r\n"},
      {"an empty value after a blank", line + "X-A: \r\n"},
      {"blanks after a value", line + "X-A: 1  \r\n"},
      {"tabs around a value", line + "X-A:\t1\t\r\n"},
      {"no blank after the colon", line + "X-A:1\r\n"},
      {"blanks inside a value", line + "X-A: a  b\r\n"},
      {"a query", "GET /hello?a=1&b HTTP/1.1\r\nHost: x\r\n"},
      {"an encoded query", "GET /hello?a=%20%26 HTTP/1.1\r\nHost: x\r\n"},
      {"HTTP/1.0", "GET /hello HTTP/1.0\r\nHost: x\r\n"},
      {"many fields", line + "A: 1\r\nB: 2\r\nC: 3\r\nD:\r\nE: 5\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_raw(port_, c.head + "Connection: close\r\n\r\n").status, 200) << c.what;
  }
}

TEST_F(Server, StaysBelowTheOpenFileLimit) {
  start({});  // the first start raises the soft limit; this test lowers it again
  server_.reset();
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  std::size_t open = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  rlimit low = before;
  low.rlim_cur = open + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  HttpOptions options;
  options.idle_time = 1s;
  start(options);
  EXPECT_LT(server_->connection_limit(), 100u);
  rusage used_before{};
  ::getrusage(RUSAGE_SELF, &used_before);
  const auto start_wall = std::chrono::steady_clock::now();
  // The flood comes from a process of its own, whose files do not count here. It waits for
  // the server to close the silent ones, then those that waited for a place.
  const int count = static_cast<int>(server_->connection_limit()) + 40;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setrlimit(RLIMIT_NOFILE, &before);
    static int fds[512];
    for (int i = 0; i < count && i < 512; ++i) fds[i] = quorvix::testing::connect_loopback(port_);
    int open_left = 0;
    for (int i = 0; i < count && i < 512; ++i) {
      timeval tv{10, 0};
      ::setsockopt(fds[i], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
      char byte;
      open_left += fds[i] < 0 || ::recv(fds[i], &byte, 1, 0) != 0;
    }
    ::_exit(open_left == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  rusage used_after{};
  ::getrusage(RUSAGE_SELF, &used_after);
  const auto cpu = [](const rusage& u) {
    return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  };
  const auto wall = std::chrono::steady_clock::now() - start_wall;
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  server_.reset();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_LT(cpu(used_after) - cpu(used_before), wall / 4);
}

}  // namespace
}  // namespace quorvix::mcp::testing
