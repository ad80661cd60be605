#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "core/app_info.h"
#include "db/observations/search_results.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;
using quorvix::core::AppInfo;

constexpr std::int64_t kAt = 1'700'000'000;
constexpr int kResults = 200;
constexpr int kWatched = 20;
constexpr std::uint64_t kFirstId = 1'000'000'000;

// One query and 20 watched App Store apps, half of them somewhere in the answers.
void set_up(BenchDb& b) {
  b.exec(
      "INSERT INTO keywords VALUES (1,'Photo Editor','photo editor');"
      "INSERT INTO queries VALUES (1,1,'us','iphone');");
  for (int i = 0; i < kWatched; ++i) {
    const std::uint64_t key = i % 2 == 0 ? kFirstId + static_cast<std::uint64_t>(i * 9) : 5 + i;
    b.exec(fmt::format(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES ({},'ios','{}','Watched {}',0);"
        "INSERT INTO watched VALUES ({},0);",
        100'000 + i, key, i, 100'000 + i));
  }
}

// A device answer: 200 full records, ids read from their keys. `shift` rotates the order so
// that successive answers differ and places move.
SearchAnswer device_answer(int shift, std::int64_t at) {
  SearchAnswer a;
  a.at = at;
  for (int i = 0; i < kResults; ++i) {
    const int n = (i + shift) % kResults;
    AppInfo info;
    info.key = std::to_string(kFirstId + static_cast<std::uint64_t>(n));
    info.name = fmt::format("Photo Editor {}", n);
    info.developer = "Acme";
    info.icon = fmt::format("https://is1-ssl.mzstatic.com/image/thumb/{}/512x512bb.jpg", n);
    info.ratings = static_cast<std::uint64_t>(n * 137);
    info.rating = 4.5;
    info.categories.push_back({"6008", "Photo & Video"});
    a.results.push_back(std::move(info));
  }
  return a;
}

// One answer after another for the same query, an hour apart.
void BM_RecordSearchResult(benchmark::State& state) {
  BenchDb b;
  set_up(b);
  std::vector<SearchAnswer> answers;
  for (int i = 0; i < 8; ++i) answers.push_back(device_answer(i, 0));
  std::int64_t at = kAt;
  std::size_t n = 0;
  for (auto _ : state) {
    SearchAnswer& answer = answers[n++ % answers.size()];
    answer.at = at;
    at += 3600;
    auto changes = record_search_result(*b.db, 1, answer, std::nullopt, at);
    if (!changes) std::abort();
    benchmark::DoNotOptimize(changes->size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordSearchResult)->Unit(benchmark::kMillisecond);

}  // namespace
