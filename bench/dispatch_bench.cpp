#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_engine.h"
#include "bench/bench_library.h"
#include "db/library/library.h"
#include "engine/api/answers.h"
#include "engine/api/dispatch.h"
#include "engine/api/methods.h"
#include "engine/open_engine.h"
#include "engine/runner/status.h"

namespace {

using namespace quorvix;
using engine::ApiResult;
using nlohmann::json;

// An engine over a temporary data folder holding the 200-product library.
struct BenchEngine : bench::TempEngine {
  BenchEngine() : TempEngine(1'750'000'000) { bench::fill_library(*handle->db); }
};

void check(benchmark::State& state, const ApiResult<json>& answer) {
  if (!answer) state.SkipWithError(answer.error().message.c_str());
  benchmark::DoNotOptimize(answer);
}

void BM_StatusDirect(benchmark::State& state) {
  BenchEngine b;
  for (auto _ : state) {
    auto status = engine::runner_status(*b.handle, {});
    if (!status) {
      state.SkipWithError(status.error().message.c_str());
      break;
    }
    check(state, engine::runner_status_json(*status));
  }
}
BENCHMARK(BM_StatusDirect)->Unit(benchmark::kMicrosecond);

void BM_StatusDispatch(benchmark::State& state) {
  BenchEngine b;
  const engine::Caller page = engine::Caller::page();
  for (auto _ : state)
    check(state, engine::api::dispatch(*b.handle, page, "status", json::object()));
}
BENCHMARK(BM_StatusDispatch)->Unit(benchmark::kMicrosecond);

// The library listing and its answer, as the library method will give it.
void BM_LibraryDirect(benchmark::State& state) {
  BenchEngine b;
  for (auto _ : state) {
    auto library = db::load_library(*b.handle->db);
    if (!library) {
      state.SkipWithError(library.error().text.c_str());
      break;
    }
    check(state, engine::api::library_json(*library));
  }
}
BENCHMARK(BM_LibraryDirect)->Unit(benchmark::kMillisecond);

// Start-up carries the whole library: its handler called directly, then through dispatch.
void BM_BootDirect(benchmark::State& state) {
  BenchEngine b;
  const engine::Caller page = engine::Caller::page();
  const json args = json::object();
  const engine::RunnerReadings readings;
  for (auto _ : state) {
    engine::api::Request request{*b.handle, page, args, {}, readings};
    check(state, engine::api::boot(request));
  }
}
BENCHMARK(BM_BootDirect)->Unit(benchmark::kMillisecond);

void BM_BootDispatch(benchmark::State& state) {
  BenchEngine b;
  const engine::Caller page = engine::Caller::page();
  for (auto _ : state) check(state, engine::api::dispatch(*b.handle, page, "boot", json::object()));
}
BENCHMARK(BM_BootDispatch)->Unit(benchmark::kMillisecond);

// What dispatch adds before the handler runs: the exact name look-up.
void BM_FindMethod(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(engine::api::find_method("status.countries"));
}
BENCHMARK(BM_FindMethod);

}  // namespace
