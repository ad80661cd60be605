#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "bench/keyword_table_data.h"
#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/leb128.h"
#include "db/views/keyword_table.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;

using namespace quorvix::bench::keyword_table_data;

std::unique_ptr<BenchDb> build(int keywords) {
  auto b = std::make_unique<BenchDb>();
  fill_keyword_table(*b->db, keywords);
  return b;
}

// One database per keyword count, built on first use.
BenchDb& shared(int keywords) {
  static std::map<int, std::unique_ptr<BenchDb>> built;
  auto& b = built[keywords];
  if (!b) b = build(keywords);
  return *b;
}

void BM_KeywordTable(benchmark::State& state) {
  const bool one_country = state.range(0) != 0;
  const int keywords = static_cast<int>(state.range(1));
  BenchDb& b = shared(keywords);
  for (auto _ : state) {
    auto table =
        keyword_table(*b.db, 1, one_country ? std::optional<std::string_view>("us") : std::nullopt,
                      quorvix::core::Platform::Iphone, kNow);
    if (!table) {
      state.SkipWithError(table.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(table->rows.data());
    state.counters["apps"] = static_cast<double>(table->apps.size());
  }
  state.SetItemsProcessed(state.iterations() * keywords);
}
// Arguments: one country (1) or all (0), and the number of keywords; the small set is
// quicker to profile.
BENCHMARK(BM_KeywordTable)
    ->Args({1, 5'000})
    ->Args({0, 5'000})
    ->Args({1, 1'000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
