/*
 * Times load_library on a database filled once before the loop, so each pass reads the same rows.
 * A failed load ends the run with its error, and the rate counts kProducts items a pass.
 */
#include <benchmark/benchmark.h>

#include "bench/bench_db.h"
#include "bench/bench_library.h"
#include "db/library/library.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;
using quorvix::bench::fill_library;
using quorvix::bench::kProducts;

void BM_LoadLibrary(benchmark::State& state) {
  BenchDb b;
  fill_library(*b.db);
  for (auto _ : state) {
    auto library = load_library(*b.db);
    if (!library) {
      state.SkipWithError(library.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(library->products.data());
  }
  state.SetItemsProcessed(state.iterations() * kProducts);
}
BENCHMARK(BM_LoadLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
