#include "mcp/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/http_connections.h"
#include "mcp/tests/mcp_fixture.h"
#include "testing/loopback.h"
#include "testing/threads.h"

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

// A route answered at once on the loop that read it.
std::optional<HttpRoute> loop_route(const HttpRequest& head) {
  if (head.path != "/loop") return std::nullopt;
  HttpRoute route;
  route.runs = HttpRoute::Runs::Loop;
  route.serve = [](HttpRequest&&, HttpReply reply) {
    reply.send(HttpAnswer::text(200, "loop", "text/plain"));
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

// A client may send several requests and then end its sending half: each is answered, on the
// loop or on a worker, and then the connection closes, long before the idle time.
TEST_F(Server, AnswersEveryRequestSentBeforeTheSendersEnd) {
  HttpOptions options;
  options.idle_time = 60s;
  start(options, loop_route);
  const std::string loop = "GET /loop HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string worker = hello(false);
  struct Case {
    std::string_view what;
    std::string bytes;
    int answers;
  } cases[] = {
      {"one on the loop", loop, 1},
      {"two on the loop", loop + loop, 2},
      {"three on the loop", loop + loop + loop, 3},
      {"the loop, a worker, the loop", loop + worker + loop, 3},
      {"a worker, then the loop", worker + loop, 2},
  };
  for (const Case& c : cases) {
    bool closed = false;
    const std::string raw = quorvix::testing::exchange_raw(port_, c.bytes, true, 10s, &closed);
    int answers = 0;
    for (std::size_t at = raw.find("HTTP/1.1 200 OK\r\n"); at != std::string::npos;
         at = raw.find("HTTP/1.1 200 OK\r\n", at + 1)) {
      ++answers;
    }
    EXPECT_EQ(answers, c.answers) << c.what << ": " << raw;
    EXPECT_TRUE(closed) << c.what;
  }
}

// A route read on the loop that hands what it was sent over to a worker: the body too large
// for the loop, which the server already sends to a worker, is answered there as well.
TEST_F(Server, AnswersAHandOverWhateverTheBodysSize) {
  start({}, [](const HttpRequest& head) -> std::optional<HttpRoute> {
    if (head.path != "/later") return std::nullopt;
    HttpRoute route;
    route.runs = HttpRoute::Runs::Loop;
    route.body_limit = 1u << 20;
    route.serve = [](HttpRequest&& request, HttpReply reply) {
      reply.hand_over([size = request.body.size()](HttpReply later) {
        later.send(HttpAnswer::text(200, std::to_string(size), "text/plain"));
      });
    };
    return route;
  });
  for (const std::size_t size : {10u, 100u << 10}) {
    const std::string raw = quorvix::testing::exchange_raw(
        port_,
        fmt::format("POST /later HTTP/1.1\r\nHost: x\r\nContent-Length: {}\r\nConnection: "
                    "close\r\n\r\n{}",
                    size, std::string(size, 'a')),
        false, 10s);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200")) << size << ": " << raw.substr(0, 100);
    EXPECT_TRUE(raw.ends_with("\r\n\r\n" + std::to_string(size))) << size;
  }
}

// A connection that showed its credential keeps that standing while it waits, kept alive, for
// its next request: a flood of connections without one cannot take its place.
TEST_F(Server, KeepsTheStandingOfACredentialBetweenRequests) {
  HttpOptions options;
  options.most_connections = 16;
  options.idle_time = 120s;
  options.head_time = 120s;
  start(options, echo_route);
  const std::string call =
      "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nContent-Length: 2\r\n\r\nhi";
  OpenConnection kept(port_, call);
  ASSERT_TRUE(kept.receive_within(10s).starts_with("HTTP/1.1 200"));
  std::vector<OpenConnection> flood;
  for (int i = 0; i < 40; ++i) flood.emplace_back(port_, "");
  // The last of the flood has been let in: the server made room for it.
  EXPECT_EQ(send_raw(port_,
                     "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nContent-Length: 2\r\n"
                     "Connection: close\r\n\r\nhi",
                     10s)
                .status,
            200);
  quorvix::testing::send_all(kept.fd(), call);
  const std::string again = kept.receive_within(10s);
  EXPECT_TRUE(again.starts_with("HTTP/1.1 200")) << again;
}

// A field name is a token: a blank before its colon is refused, as are the other bytes a
// token cannot hold.
TEST_F(Server, RefusesAFieldNameThatIsNoToken) {
  start({});
  const std::string line = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  const std::string fields[] = {"X-A : 1\r\n", "X-A\t: 1\r\n", "X A: 1\r\n", "X(A): 1\r\n",
                                "X\"A: 1\r\n"};
  for (const std::string& field : fields) {
    const std::string raw =
        quorvix::testing::exchange_raw(port_, line + field + "Connection: close\r\n\r\n");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 400")) << field << raw;
  }
  EXPECT_EQ(send_raw(port_, line + "X-A_b.c~!#$%&'*+^`|: 1\r\nConnection: close\r\n\r\n").status,
            200);
}

// Heads of 12 KiB whose every field, query argument or cookie takes the server a record,
// sent whole or in pieces: each is answered, and so is the next request on its connection.
TEST_F(Server, ServesAHeadOfManyRecordsInPieces) {
  start({});
  std::string fields;
  std::string query = "?a";
  std::string cookies = "Cookie: c=1";
  while (fields.size() < 12'000) fields += fmt::format("X{:04}: v\r\n", fields.size() / 10);
  while (query.size() < 12'000) query += "&a";
  while (cookies.size() < 12'000) cookies += "; c=1";
  const struct Case {
    std::string_view what;
    std::string head;
  } cases[] = {
      {"fields", "GET /hello HTTP/1.1\r\nHost: x\r\n" + fields},
      {"query arguments", "GET /hello" + query + " HTTP/1.1\r\nHost: x\r\n"},
      {"cookies", "GET /hello HTTP/1.1\r\nHost: x\r\n" + cookies + "\r\n"},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{97}}) {
      const std::string two = c.head + "\r\n" + c.head + "Connection: close\r\n\r\n";
      const int fd = quorvix::testing::connect_loopback(port_);
      ASSERT_GE(fd, 0);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      for (std::size_t at = 0; at < two.size(); at += piece == 0 ? two.size() : piece) {
        quorvix::testing::send_all(
            fd, std::string_view(two).substr(at, piece == 0 ? two.size() : piece));
      }
      // Read to the close that follows the second answer.
      const std::string raw =
          quorvix::testing::read_each({fd}, 10s, [](const std::string&) { return false; })[0];
      ::close(fd);
      std::size_t answers = 0;
      for (std::size_t at = raw.find("HTTP/1.1 200"); at != std::string::npos;
           at = raw.find("HTTP/1.1 200", at + 1)) {
        ++answers;
      }
      EXPECT_EQ(answers, 2u) << c.what << (piece == 0 ? ", whole: " : ", in pieces: ")
                             << raw.substr(0, 60);
    }
    // After a small head, the connection's memory is the small one: such a head there is
    // refused, and said so.
    const std::string raw =
        quorvix::testing::exchange_raw(port_, hello(false) + c.head + "Connection: close\r\n\r\n");
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200") && raw.find("HTTP/1.1 431") != std::string::npos)
        << c.what << ", after a small head: " << raw;
  }
}

// Each connection that holds any head maps memory of its own: past their bound, a newcomer
// with such a head is told to come again, and one with a small head is served.
TEST_F(Server, BoundsTheConnectionsThatHoldAnyHead) {
  HttpOptions options;
  options.idle_time = 120s;
  options.head_time = 120s;
  start(options);
  std::string fields;
  while (fields.size() < 8'000) fields += fmt::format("X{:04}: v\r\n", fields.size() / 10);
  const std::string head = "GET /hello HTTP/1.1\r\nHost: x\r\n" + fields;
  const std::string large = head + "\r\n";
  const std::string large_once = head + "Connection: close\r\n\r\n";
  std::vector<OpenConnection> held;
  for (std::size_t i = 0; i < Connections::kMostLarge; ++i) {
    held.emplace_back(port_, large);
    ASSERT_TRUE(held.back().receive_within(5s).starts_with("HTTP/1.1 200")) << i;
  }
  EXPECT_TRUE(quorvix::testing::exchange_raw(port_, large_once).starts_with("HTTP/1.1 503"));
  EXPECT_EQ(send_raw(port_, hello()).status, 200);
  held.pop_back();
  EXPECT_TRUE(quorvix::testing::comes_true_within(5s, [&] {
    return quorvix::testing::exchange_raw(port_, large_once).starts_with("HTTP/1.1 200");
  }));
}

// The time a process spent on the CPU, all its threads together.
std::chrono::microseconds cpu_time() {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
         std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
}

// While a stop waits for a loop that is busy with a request, the other loops stop accepting
// rather than spin on a listener that is gone.
TEST_F(Server, StopsAcceptingWithoutSpinning) {
  std::atomic<bool> entered{false};
  start({}, [&](const HttpRequest& head) -> std::optional<HttpRoute> {
    if (head.path != "/busy") return std::nullopt;
    HttpRoute route;
    route.runs = HttpRoute::Runs::Loop;
    route.serve = [&](HttpRequest&&, HttpReply reply) {
      entered = true;
      // Work that holds its loop for a while, as a slow call would.
      std::this_thread::sleep_for(1s);
      reply.send(HttpAnswer::empty(200));
    };
    return route;
  });
  OpenConnection busy(port_, "GET /busy HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(quorvix::testing::comes_true_within(10s, [&] { return entered.load(); }));
  const auto cpu_before = cpu_time();
  const auto wall_before = std::chrono::steady_clock::now();
  server_->stop();
  const auto wall = std::chrono::steady_clock::now() - wall_before;
  EXPECT_LT(cpu_time() - cpu_before, wall / 2);
  EXPECT_LT(quorvix::testing::connect_loopback(port_), 0);
}

// A server that stopped does not start again: its start says so, and nothing listens.
TEST_F(Server, RefusesToStartAgainAfterItsStop) {
  start({});
  EXPECT_EQ(send_raw(port_, hello(), 5s).status, 200);
  server_->stop();
  EXPECT_FALSE(server_->start());
  EXPECT_FALSE(server_->serving());
  EXPECT_LT(quorvix::testing::connect_loopback(port_), 0);
  const auto refuse = [](const HttpRequest&) {
    return HttpRoute::refuse(HttpAnswer::empty(404), 0);
  };
  HttpServer never({}, refuse);
  EXPECT_FALSE(never.start());  // bound to nothing
  // Stopped before it ever started.
  HttpServer early({}, refuse);
  const int port = early.bind_port("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  early.stop();
  EXPECT_FALSE(early.start());
  EXPECT_FALSE(early.serving());
  EXPECT_LT(quorvix::testing::connect_loopback(port), 0);
}

// With the open-file limit lowered after the start, an accept that fails for want of a file
// makes room as the connection limit does: the oldest connection without a credential goes.
TEST_F(Server, MakesRoomWhenAnAcceptFindsNoFile) {
  HttpOptions options;
  options.idle_time = 120s;
  options.head_time = 120s;
  start(options, echo_route);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  std::size_t open = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  rlimit low = before;
  low.rlim_cur = open + 40;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The clients are a process of their own, whose files do not count here: 80 silent
  // connections, more than the files left, then a call with the credential.
  const int port = port_;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setrlimit(RLIMIT_NOFILE, &before);
    static int fds[80];
    for (int& fd : fds) fd = quorvix::testing::connect_loopback(port);
    const std::string raw = quorvix::testing::exchange_raw(
        port,
        "POST /echo HTTP/1.1\r\nHost: x\r\nX-Key: k\r\nContent-Length: 2\r\nConnection: "
        "close\r\n\r\nhi",
        false, 10s);
    ::_exit(raw.starts_with("HTTP/1.1 200") ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  server_.reset();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quorvix::mcp::testing
