// Hostile requests against a running MCP endpoint or page bridge on 127.0.0.1, each with a
// bounded count: the status each gets, how long an authorised call takes while it is open,
// and whether the server still serves afterwards.
//
//   quorvix-hostile-requests mcp PORT TOKEN [PINGS]
//   quorvix-hostile-requests bridge PORT COOKIE_TOKEN [PINGS]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/loopback.h"

namespace {

using quorvix::testing::connect_loopback;
using quorvix::testing::send_all;

using Clock = std::chrono::steady_clock;
constexpr int kAnswerTime = 40'000;  // ms an answer may take before it counts as none

// The status of the answer (0: none within the time), reading until the server closes.
int status_of(int fd) {
  std::string raw;
  std::array<char, 65536> buffer{};
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerTime);
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (::poll(&p, 1, std::max(left, 1)) <= 0) break;
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    raw.append(buffer.data(), static_cast<std::size_t>(n));
    if (raw.size() >= 12 && raw.find("\r\n\r\n") != std::string::npos) break;
  }
  return raw.size() >= 12 && raw.starts_with("HTTP/1.") ? std::atoi(raw.substr(9, 3).c_str()) : 0;
}

struct Target {
  bool mcp = true;
  int port = 0;
  std::string token;

  std::string host() const { return fmt::format("127.0.0.1:{}", port); }
  std::string auth() const {
    return mcp ? fmt::format("Authorization: Bearer {}\r\n", token)
               : fmt::format("Cookie: quorvix-bridge={}\r\n", token);
  }
  std::string path() const { return mcp ? "/mcp" : "/engine/call"; }
  std::string call_body() const {
    return mcp ? R"({"jsonrpc":"2.0","id":1,"method":"ping"})" : R"({"method":"status","args":{}})";
  }
  std::string request(std::string_view body, bool with_auth = true, std::string_view extra = {},
                      std::string_view method = "POST") const {
    return fmt::format(
        "{} {} HTTP/1.1\r\nHost: {}\r\n{}Content-Type: application/json\r\n{}Content-Length: "
        "{}\r\nConnection: close\r\n\r\n{}",
        method, path(), host(), with_auth ? auth() : "", extra, body.size(), body);
  }
  std::string chunked(std::size_t size, bool with_auth) const {
    std::string body = call_body();
    body.resize(std::max(size, body.size()), ' ');
    std::string out = fmt::format(
        "POST {} HTTP/1.1\r\nHost: {}\r\n{}Content-Type: application/json\r\nTransfer-Encoding: "
        "chunked\r\nConnection: close\r\n\r\n",
        path(), host(), with_auth ? auth() : "");
    for (std::size_t at = 0; at < body.size(); at += 65536) {
      std::size_t n = std::min<std::size_t>(65536, body.size() - at);
      out += fmt::format("{:x}\r\n", n);
      out.append(body, at, n);
      out += "\r\n";
    }
    return out + "0\r\n\r\n";
  }
};

// One request on a new connection: its status and milliseconds.
std::pair<int, double> timed(const Target& t, const std::string& request) {
  const auto start = Clock::now();
  int fd = connect_loopback(t.port);
  if (fd < 0) return {0, 0};
  send_all(fd, request);
  int status = status_of(fd);
  ::close(fd);
  return {status, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

struct Calls {
  double p50 = 0, p99 = 0, max = 0;
  int answered = 0, count = 0;
};

Calls authorised_calls(const Target& t, int count) {
  std::vector<double> ms;
  Calls out;
  out.count = count;
  for (int i = 0; i < count; ++i) {
    auto [status, took] = timed(t, t.request(t.call_body()));
    if (status == 200) ++out.answered;
    ms.push_back(status == 200 ? took : kAnswerTime);
  }
  std::ranges::sort(ms);
  if (!ms.empty()) {
    out.p50 = ms[ms.size() / 2];
    out.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    out.max = ms.back();
  }
  return out;
}

void row(std::string_view what, std::string_view status, const Calls& calls, bool serving) {
  fmt::print("| {} | {} | {}/{} answered, p50 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms | {} |\n",
             what, status, calls.answered, calls.count, calls.p50, calls.p99, calls.max,
             serving ? "yes" : "NO");
  std::fflush(stdout);
}

bool still_serving(const Target& t) { return timed(t, t.request(t.call_body())).first == 200; }

// Connections that stay open while the calls are timed.
void with_open(const Target& t, std::string_view what, int n, const std::string& sent, int pings) {
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = connect_loopback(t.port);
    if (fd < 0) continue;
    send_all(fd, sent);
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Calls calls = authorised_calls(t, pings);
  for (int fd : fds) ::close(fd);
  row(fmt::format("{} {}", n, what), "(held open)", calls, still_serving(t));
}

// One hostile request, with authorised calls timed while it is being answered.
void beside(const Target& t, std::string_view what, const std::string& request, int pings) {
  std::pair<int, double> hostile;
  std::thread sender([&] { hostile = timed(t, request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Calls calls = authorised_calls(t, pings);
  sender.join();
  row(what, fmt::format("{} in {:.0f} ms", hostile.first, hostile.second), calls, still_serving(t));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: quorvix-hostile-requests mcp|bridge PORT TOKEN [PINGS]\n", stderr);
    return 2;
  }
  Target t{std::string_view(argv[1]) == "mcp", std::atoi(argv[2]), argv[3]};
  const int pings = argc > 4 ? std::atoi(argv[4]) : 20;
  fmt::print("| hostile request | its status | authorised calls meanwhile | still serving |\n");
  fmt::print("| --- | --- | --- | --- |\n");
  row("none", "-", authorised_calls(t, pings), still_serving(t));
  if (t.mcp) {
    beside(t, "chunked ping of 2,097,153 bytes, token", t.chunked(2'097'153, true), pings);
    beside(t, "chunked 3 MiB, no token", t.chunked(3u << 20, false), pings);
    beside(t, "chunked 64 MiB, token", t.chunked(64u << 20, true), pings);
    beside(t, "ping NUL \"junk\", token", t.request(t.call_body() + std::string(1, '\0') + "junk"),
           pings);
    for (std::string_view method : {"TRACE", "PROPFIND", "PUT"}) {
      beside(t, fmt::format("{} without a body, no token", method),
             fmt::format("{} /mcp HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", method,
                         t.host()),
             pings);
    }
  } else {
    beside(t, "10 MB of \"[\"", t.request(std::string(10'000'000, '[')), pings);
    beside(t, "5 MB of blanks", t.request(std::string(5'000'000, ' ')), pings);
    beside(t, "BOM, then {\"method\":\"app\",\"args\":{\"id\":1}}",
           t.request("\xEF\xBB\xBF{\"method\":\"app\",\"args\":{\"id\":1}}"), pings);
    beside(t, "status NUL \"junk\"", t.request(t.call_body() + std::string(1, '\0') + "junk"),
           pings);
    std::string poll =
        fmt::format("GET /engine/events HTTP/1.1\r\nHost: {}\r\n{}\r\n", t.host(), t.auth());
    with_open(t, "long polls waiting", 200, poll, pings);
  }
  with_open(t, "idle connections", 200, "", pings);
  with_open(t, "half-sent heads", 200, fmt::format("POST {} HTTP/1.1\r\nHost: ", t.path()), pings);
  return 0;
}
