// Calls per second through the HTTP servers on 127.0.0.1: MCP tool calls (list_apps, and
// list_keywords over 5,000 keywords) and the page bridge's engine calls ("status"), from 16
// clients at once on keep-alive connections; the bridge also with 200 long polls waiting;
// and 1,000 MCP tool calls sent at once, each on a connection of its own.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/bridge/bridge_server.h"
#include "bench/bench_mcp.h"
#include "bench/keyword_table_data.h"
#include "testing/loopback.h"

namespace quorvix::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The larger of the two client counts that the BENCHMARK lines pass as range(0).
constexpr int kClients = 16;

// Latencies and failures of one benchmark. Client threads add to errors at the same time, so it is
// atomic; ms has no lock and may be filled only from the main thread.
struct Figures {
  std::vector<double> ms;
  std::atomic<int> errors{0};
  // Wall time of the latest round, overwritten each round while ms keeps growing, so the call rate
  // holds for a single iteration, as registered below.
  double seconds = 0;
};

// Sorts f.ms in place, so the order of the calls is lost afterwards.
void report(benchmark::State& state, Figures& f) {
  std::ranges::sort(f.ms);
  // Takes the sample at the rounded-down position, without interpolation: with 3,200 samples, p50
  // is index 1599 and p99 is index 3167. No samples gives 0 instead of an index below zero.
  auto at = [&](double q) {
    return f.ms.empty() ? 0.0 : f.ms[static_cast<std::size_t>(q * (f.ms.size() - 1))];
  };
  state.counters["calls_per_s"] = f.seconds > 0 ? f.ms.size() / f.seconds : 0;
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["errors"] = f.errors.load();
}

// `clients` threads, each with its own keep-alive client, make `calls` calls each.
template <class MakeClient, class Call>
void run_clients(benchmark::State& state, int clients, int calls, MakeClient make, Call call) {
  Figures f;
  for (auto _ : state) {
    // One list of times per thread, sized up front, so threads write without a lock and no list
    // moves while they run.
    std::vector<std::vector<double>> each(clients);
    std::vector<std::thread> threads;
    // Taken before the threads exist, so starting them and opening their connections count in the
    // total.
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        // Made inside the thread and used by it alone. The connection opens on the first request,
        // so that call's time includes connecting.
        httplib::Client client = make();
        for (int i = 0; i < calls; ++i) {
          const auto sent = Clock::now();
          // A failed call is counted, yet its time still goes into the list below.
          if (!call(client)) ++f.errors;
          each[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
      });
    }
    // The threads hold references to this round's locals, so all must end before the lists are
    // merged and go out of scope.
    for (auto& t : threads) t.join();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& e : each) f.ms.insert(f.ms.end(), e.begin(), e.end());
  }
  report(state, f);
}

std::string tool_call(const nlohmann::json& params) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}}
      .dump();
}

void mcp_tool_calls(benchmark::State& state, McpServed& served, const std::string& body,
                    int clients, int calls) {
  const httplib::Headers headers = {{"authorization", "Bearer " + served.token}};
  // One call first, so that what the engine keeps between reads is made before the timing.
  if (!served.client().Post("/mcp", headers, body, "application/json")) std::abort();
  // Both lambdas are shared by all the threads; they only read headers, body and served.
  run_clients(
      state, clients, calls, [&] { return served.client(); },
      [&](httplib::Client& client) {
        auto answer = client.Post("/mcp", headers, body, "application/json");
        // A tool that fails can still answer with status 200, so the body is searched too. The
        // text must match exactly, with no space after the colon.
        return answer && answer->status == 200 &&
               answer->body.find(R"("isError":false)") != std::string::npos;
      });
}

void BM_McpListAppsCalls(benchmark::State& state) {
  McpServed served;
  mcp_tool_calls(state, served,
                 tool_call({{"name", "list_apps"}, {"arguments", nlohmann::json::object()}}),
                 static_cast<int>(state.range(0)), 200);
}

void BM_McpListKeywords5000Calls(benchmark::State& state) {
  // The same kNow that fill_keyword_table dates its rows by.
  McpServed served(keyword_table_data::kNow);
  keyword_table_data::fill_keyword_table(*served.engine.handle->db, 5'000);
  // The filled data gives both the product and its own app the id 1. Only 20 calls per client
  // here, so 16 clients make 320.
  mcp_tool_calls(state, served, tool_call({{"name", "list_keywords"}, {"arguments", {{"app", 1}}}}),
                 static_cast<int>(state.range(0)), 20);
}

// `state.range(0)` connections, each sending one list_apps call as soon as all are open; the
// time of each from its sending to its answer's end.
void BM_McpCallsAtOnce(benchmark::State& state) {
  McpServed served;
  const std::string body =
      tool_call({{"name", "list_apps"}, {"arguments", nlohmann::json::object()}});
  // Written by hand so that one thread can hold all the connections. "Connection: close" makes the
  // server end the connection after its answer, which is how the loop below knows an answer is
  // complete.
  const std::string request = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n"
      "Content-Type: application/json\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
      served.port, served.token, body.size(), body);
  const auto count = static_cast<std::size_t>(state.range(0));
  Figures f;
  for (auto _ : state) {
    std::vector<pollfd> open;
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = testing::connect_loopback(served.port);
      // A connection that could not be opened is an error with no time, and the round goes on with
      // the others.
      if (fd < 0) {
        ++f.errors;
        continue;
      }
      open.push_back({fd, POLLIN, 0});
    }
    // Sized by the connections that opened, not by count, since sent, got and open share one
    // index.
    std::vector<Clock::time_point> sent(open.size());
    std::vector<std::string> got(open.size());
    // Connecting is already done, so the total covers only sending and answering.
    const auto start = Clock::now();
    for (std::size_t i = 0; i < open.size(); ++i) {
      sent[i] = Clock::now();
      testing::send_all(open[i].fd, request);
    }
    std::size_t left = open.size();
    std::array<char, 65536> buffer{};
    // Gives up after 60 seconds; poll waits at most one second at a time, so the limit is looked
    // at even when nothing arrives.
    while (left > 0 && Clock::now() - start < std::chrono::seconds(60)) {
      if (::poll(open.data(), open.size(), 1000) <= 0) continue;
      for (std::size_t i = 0; i < open.size(); ++i) {
        // Closed entries stay in the list with fd -1, which keeps the indexes in step with sent
        // and got.
        if (open[i].fd < 0 || open[i].revents == 0) continue;
        // One read per ready socket in a pass; poll reports the socket again if more than the
        // buffer's 65,536 bytes are waiting.
        const ssize_t n = ::recv(open[i].fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
          got[i].append(buffer.data(), static_cast<std::size_t>(n));
          continue;
        }
        // Zero means the server closed its end, a negative value a broken connection; both finish
        // the call.
        f.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent[i]).count());
        // An answer that broke off before its status line fails this test too.
        if (!got[i].starts_with("HTTP/1.1 200")) ++f.errors;
        ::close(open[i].fd);
        open[i].fd = -1;  // poll passes over it
        --left;
      }
    }
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Whatever is still open ran out of time: counted as an error, with no time in f.ms.
    for (const pollfd& p : open) {
      if (p.fd >= 0) {
        ++f.errors;
        ::close(p.fd);
      }
    }
  }
  report(state, f);
}

// A bridge over an engine on a temporary folder, with a page of one document.
struct BridgeServed {
  // Declared first because page is built from its folder, and members are initialized in order of
  // declaration.
  TempEngine engine{1'750'000'000};
  std::filesystem::path page = engine.folder / "page";
  std::unique_ptr<bridge::BridgeServer> server;

  BridgeServed() {
    std::filesystem::create_directories(page);
    // The temporary stream closes at the end of the statement, so the page is fully on disk before
    // the server is made.
    std::ofstream(page / "index.html") << "<!doctype html><title>page</title>";
    server = std::make_unique<bridge::BridgeServer>(
        engine.handle, bridge::BridgeOptions{0, page, std::chrono::seconds(25)});
    if (!server->start()) std::abort();
  }
  ~BridgeServed() {
    // The server was given the engine's handle, so it goes before the engine is stopped.
    server.reset();
    engine::stop_engine(*engine.handle);
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_keep_alive(true);
    // Sends small requests at once, so that Nagle's algorithm adds no delay to the times.
    c.set_tcp_nodelay(true);
    return c;
  }
  httplib::Headers cookie() const {
    return {{"Cookie", fmt::format("{}={}", bridge::kTokenCookie, server->token())}};
  }
};

void bridge_calls(benchmark::State& state, int polls) {
  BridgeServed served;
  // Long polls that wait the whole run, each on a connection of its own.
  std::vector<int> waiting;
  // The same token cookie as cookie() gives, but as raw text, since these requests are sent over
  // bare sockets.
  const std::string poll =
      fmt::format("GET /engine/events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}={}\r\n\r\n",
                  served.server->port(), bridge::kTokenCookie, served.server->token());
  for (int i = 0; i < polls; ++i) {
    const int fd = testing::connect_loopback(served.server->port());
    if (fd < 0) continue;
    testing::send_all(fd, poll);
    // Nothing reads from these sockets; they are kept only to stay open until the timed calls end.
    waiting.push_back(fd);
  }
  const httplib::Headers cookie = served.cookie();
  run_clients(
      state, static_cast<int>(state.range(0)), 200, [&] { return served.client(); },
      [&](httplib::Client& client) {
        auto answer = client.Post("/engine/call", cookie, R"({"method":"status","args":{}})",
                                  "application/json");
        return answer && answer->status == 200;
      });
  // Plain descriptors that nothing else closes. This comes before served is destroyed, so the
  // clients' ends are gone when the server stops.
  for (int fd : waiting) ::close(fd);
}

void BM_BridgeStatusCalls(benchmark::State& state) { bridge_calls(state, 0); }
void BM_BridgeStatusCallsWith200Polls(benchmark::State& state) { bridge_calls(state, 200); }

// The calls run on other threads, so real time is reported rather than the main thread's CPU time.
// The argument is the number of clients, for one caller alone and for all 16.
BENCHMARK(BM_McpListAppsCalls)
    ->Arg(1)
    ->Arg(kClients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_McpListKeywords5000Calls)
    ->Arg(1)
    ->Arg(kClients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Here the argument is the number of connections: 1,000, each with one call.
BENCHMARK(BM_McpCallsAtOnce)
    ->Arg(1'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BridgeStatusCalls)
    ->Arg(1)
    ->Arg(kClients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BridgeStatusCallsWith200Polls)
    ->Arg(kClients)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quorvix::bench
