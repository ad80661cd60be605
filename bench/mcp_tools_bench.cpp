// Tool calls over MCP on HTTP against a product with 5,000 keywords checked daily for 90 days:
// list_keywords and get_overview, warm (one call first), one session, one call at a time.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_mcp.h"
#include "bench/keyword_table_data.h"

namespace quorvix::bench {
namespace {

namespace data = keyword_table_data;

constexpr int kKeywords = 5'000;
constexpr int kCalls = 20;

// The base is constructed first, so the engine is open by the time the table is filled.
struct KeywordsServed : McpServed {
  KeywordsServed() : McpServed(data::kNow) {
    data::fill_keyword_table(*engine.handle->db, kKeywords);
  }
};

// Built at the first call and kept until the program ends, so the costly filling happens once for
// all three benchmarks.
KeywordsServed& served() {
  static KeywordsServed built;
  return built;
}

// Opens a session, then sends the same tools/call request over and over. Any failure aborts the
// whole program, so no figures come from failed calls.
void call_tool_over_http(benchmark::State& state, const nlohmann::json& params) {
  KeywordsServed& s = served();
  httplib::Client client = s.client();
  httplib::Headers headers = {{"authorization", "Bearer " + s.token}};
  auto init = client.Post(
      "/mcp", headers,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"clientInfo":{"name":"bench"}}})",
      "application/json");
  if (!init || init->status != 200) std::abort();
  headers.emplace("mcp-session-id", init->get_header_value("mcp-session-id"));
  const std::string body = nlohmann::json{
      {"jsonrpc", "2.0"},
      {"id", 1},
      {"method", "tools/call"},
      {"params", params}}.dump();
  std::size_t bytes = 0;
  auto once = [&] {
    auto answer = client.Post("/mcp", headers, body, "application/json");
    // A tool's failure can arrive with status 200, so the body must also say that it is no error.
    // The text is matched exactly, without a blank after the colon.
    if (!answer || answer->status != 200 ||
        answer->body.find(R"("isError":false)") == std::string::npos) {
      std::fprintf(stderr, "the tool call failed: %s\n", answer ? answer->body.c_str() : "");
      std::abort();
    }
    bytes = answer->body.size();
  };
  once();  // warm
  std::vector<double> ms;
  for (auto _ : state) {
    // Each call is timed by itself for the counters; the benchmark's own time is that of all 20
    // together.
    for (int i = 0; i < kCalls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      once();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  std::ranges::sort(ms);
  // With 20 sorted samples this is index 10, the upper of the two middle ones. The list can't be
  // empty, as the single pass adds 20.
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  // The size of the last answer's body, without its HTTP headers.
  state.counters["answer_kib"] = static_cast<double>(bytes) / 1024.0;
}

// Sends no limit, so the tool's own default decides how much comes back.
void BM_McpListKeywords5000(benchmark::State& state) {
  call_tool_over_http(state, {{"name", "list_keywords"}, {"arguments", {{"app", 1}}}});
}
void BM_McpListKeywords5000Page500(benchmark::State& state) {
  call_tool_over_http(state,
                      {{"name", "list_keywords"}, {"arguments", {{"app", 1}, {"limit", 500}}}});
}
void BM_McpGetOverview5000(benchmark::State& state) {
  call_tool_over_http(state, {{"name", "get_overview"}, {"arguments", {{"app", 1}}}});
}

// Real time, because the calling thread spends much of each call waiting on the socket, which CPU
// time would leave out.
BENCHMARK(BM_McpListKeywords5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpListKeywords5000Page500)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_McpGetOverview5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvix::bench
