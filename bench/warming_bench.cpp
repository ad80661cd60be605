#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench/bench_engine.h"
#include "bench/keyword_table_data.h"
#include "engine/api/dispatch.h"
#include "engine/open_engine.h"
#include "engine/upkeep/warming.h"

namespace {

using namespace quorvix;
using nlohmann::json;
namespace data = bench::keyword_table_data;

constexpr int kKeywords = 5'000;

// A data folder whose one product tracks 5,000 keywords checked daily for 90 days, built once;
// each run opens a new engine on it, as a start of the program does.
struct ClosedFolder : bench::TempEngine {
  ClosedFolder() : TempEngine(data::kNow) {
    data::fill_keyword_table(*handle->db, kKeywords);
    handle.reset();
  }

  std::shared_ptr<engine::Engine> open() const {
    auto opened =
        engine::open_engine(folder / "app.quorvix.app",
                            engine::EngineParts{std::make_shared<engine::MemorySecretStore>(),
                                                [] { return data::kNow; }});
    if (!opened) std::abort();
    return std::move(*opened);
  }
};

const ClosedFolder& folder() {
  static const ClosedFolder built;
  return built;
}

// The first "keywords" answer with its text after opening the engine; with range 1 the
// warming ran to its end first (its time, not counted, is the counter "warming_ms").
void BM_FirstKeywordsAfterOpen(benchmark::State& state) {
  const ClosedFolder& closed = folder();
  const bool warm = state.range(0) != 0;
  const engine::Caller page = engine::Caller::page();
  const json args = {{"product", 1}, {"country", "us"}, {"platform", "iphone"}};
  double warming_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = closed.open();
    if (warm) {
      const auto start = std::chrono::steady_clock::now();
      engine::warm_kept_views(*engine, {});
      warming_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    state.ResumeTiming();
    auto answer = engine::api::dispatch(*engine, page, "keywords", args);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    std::string text = engine::api::answer_text(*answer);
    benchmark::DoNotOptimize(text.data());
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  if (warm && state.iterations() > 0) {
    state.counters["warming_ms"] = warming_ms / static_cast<double>(state.iterations());
  }
}
BENCHMARK(BM_FirstKeywordsAfterOpen)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
