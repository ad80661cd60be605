// The MCP endpoint over HTTP on 127.0.0.1: 50 sessions at once, 200 calls each, and the
// resident memory with a full session table.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_mcp.h"
#include "engine/caller.h"
#include "engine/settings/settings_update.h"
#include "mcp/server.h"

namespace quorvix::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 50;
constexpr int kCalls = 200;

// Finds the VmRSS line and drops its six-character label; stol skips the blanks and stops at the
// unit, so "VmRSS: 20480 kB" gives 20480. Gives 0 where the file can't be opened or has no such
// line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs one thread per session, each with its own HTTP client. A thread appends only to its own
// latencies[s], and the outer vector never changes size, so the samples need no lock; the shared
// error count is atomic.
void run_sessions(benchmark::State& state, const std::string& method) {
  McpServed served;
  std::vector<std::vector<double>> latencies(kSessions);
  std::atomic<int> errors{0};
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int s = 0; s < kSessions; ++s) {
      // The session number is captured by value, since the loop moves on while the thread runs.
      threads.emplace_back([&, s] {
        httplib::Client client = served.client();
        httplib::Headers headers = {{"authorization", "Bearer " + served.token}};
        auto init = client.Post(
            "/mcp", headers,
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":"bench"}}})",
            "application/json");
        if (!init || init->status != 200) {
          // The old value of the counter decides, so a burst of failures prints one message at
          // most.
          if (errors++ == 0) {
            std::fprintf(stderr, "initialize failed: %s %d\n",
                         init ? "status" : httplib::to_string(init.error()).c_str(),
                         init ? init->status : 0);
          }
          // A session that can't start adds one error and no samples, not 200 errors.
          return;
        }
        // Ties the calls that follow to the session just opened.
        headers.emplace("mcp-session-id", init->get_header_value("mcp-session-id"));
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"("})";
        for (int i = 0; i < kCalls; ++i) {
          const auto sent = Clock::now();
          auto answer = client.Post("/mcp", headers, body, "application/json");
          // Stored before the answer is looked at, so failed calls count in the percentiles too.
          latencies[s].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
          if (!answer || answer->status != 200) ++errors;
        }
      });
    }
    // The samples may be read only after every thread has ended.
    for (auto& t : threads) t.join();
    // Includes starting the threads and the initialize calls, so calls_per_s is a little below the
    // rate of the calls alone.
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Picks a sample by rank, rounding down: with 10,000 samples, 0.99 gives 0.99 * 9999 = 9899.01,
  // so index 9899.
  auto at = [&](double q) {
    return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["calls_per_s"] = seconds > 0 ? all.size() / seconds : 0;
  state.counters["errors"] = errors.load();
}

void BM_McpPing(benchmark::State& state) { run_sessions(state, "ping"); }
void BM_McpToolsList(benchmark::State& state) { run_sessions(state, "tools/list"); }

// No request carries a session id, so one client can open all 101 sessions. The first memory
// reading comes after the server is up, which keeps its start out of the growth.
void BM_McpResidentWith101Sessions(benchmark::State& state) {
  McpServed served;
  const long before = resident_kib();
  int errors = 0;
  for (auto _ : state) {
    httplib::Client client = served.client();
    httplib::Headers headers = {{"authorization", "Bearer " + served.token}};
    for (int i = 0; i < 101; ++i) {
      auto init = client.Post(
          "/mcp", headers,
          R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":"bench"}}})",
          "application/json");
      if (!init || init->status != 200) ++errors;
    }
  }
  state.counters["resident_mib"] = resident_kib() / 1024.0;
  state.counters["growth_kib"] = resident_kib() - before;
  state.counters["errors"] = errors;
}

// One pass keeps the samples and the elapsed time about the same calls. Real time is used because
// the work happens outside the benchmark's own thread.
BENCHMARK(BM_McpPing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpToolsList)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpResidentWith101Sessions)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quorvix::bench
