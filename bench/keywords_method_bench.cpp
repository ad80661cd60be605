#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/bench_engine.h"
#include "bench/keyword_table_data.h"
#include "db/views/keyword_table.h"
#include "engine/api/dispatch.h"
#include "engine/open_engine.h"

namespace {

using namespace quorvix;
using nlohmann::json;
namespace data = bench::keyword_table_data;

constexpr int kKeywords = 5'000;

// An engine over a temporary data folder whose one product tracks 5,000 keywords checked
// daily for 90 days; built once and shared by the benchmarks below.
struct KeywordsEngine : bench::TempEngine {
  KeywordsEngine() : TempEngine(data::kNow) { data::fill_keyword_table(*handle->db, kKeywords); }
};

KeywordsEngine& shared() {
  static KeywordsEngine built;
  return built;
}

// The store function alone: the table as records.
void BM_KeywordsStore(benchmark::State& state) {
  KeywordsEngine& b = shared();
  for (auto _ : state) {
    auto table = db::keyword_table(*b.handle->db, 1, std::string_view("us"), core::Platform::Iphone,
                                   data::kNow);
    if (!table) {
      state.SkipWithError(table.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(table->rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kKeywords);
}
BENCHMARK(BM_KeywordsStore)->Unit(benchmark::kMillisecond);

// The method through dispatch: the table and its JSON value; with range 1 also the answer's
// text, as the page receives it.
void BM_KeywordsDispatch(benchmark::State& state) {
  KeywordsEngine& b = shared();
  const bool write_text = state.range(0) != 0;
  const engine::Caller page = engine::Caller::page();
  const json args = {{"product", 1}, {"country", "us"}};
  for (auto _ : state) {
    auto answer = engine::api::dispatch(*b.handle, page, "keywords", args);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    if (write_text) {
      std::string text = engine::api::answer_text(*answer);
      benchmark::DoNotOptimize(text.data());
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations() * kKeywords);
}
BENCHMARK(BM_KeywordsDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
