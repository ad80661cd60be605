#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "core/app_info.h"
#include "core/try.h"
#include "db/db.h"
#include "db/leb128.h"
#include "db/library/pages.h"
#include "db/library/watched.h"

namespace {

using namespace quorvix::db;
using quorvix::core::AppInfo;
using quorvix::core::AppPage;

constexpr std::int64_t kNow = 1'700'038'800;

using quorvix::bench::BenchDb;

AppInfo record(int id) {
  AppInfo a;
  a.key = std::to_string(id);
  a.name = fmt::format("App {}", id);
  a.developer = "Acme";
  a.icon =
      fmt::format("https://is1-ssl.mzstatic.com/image/thumb/P/v4/{}/icon.png/512x512bb.jpg", id);
  a.description = std::string(4000, 'x');
  a.version = "1.0";
  a.ratings = 1000;
  a.rating = 4.5;
  for (int i = 0; i < 8; ++i) {
    a.screenshots.push_back(fmt::format(
        "https://is1-ssl.mzstatic.com/image/thumb/P/v4/{}/s{}.png/392x696bb.jpg", id, i));
  }
  return a;
}

// A product page with 15 similar apps and 5 by the same developer, saved again over its
// stored page: the merge, the comparison, 21 app upserts, the page and the ratings row.
void BM_SavePageOverStoredPage(benchmark::State& state) {
  BenchDb b;
  AppPage page{record(1), {}, {}};
  for (int i = 0; i < 15; ++i) page.similar.push_back(record(100 + i));
  for (int i = 0; i < 5; ++i) page.by_developer.push_back(record(200 + i));
  std::int64_t at = kNow;
  for (auto _ : state) {
    page.info.version = std::to_string(at);  // one change a save
    auto saved = save_page(*b.db, "us", page.info, &page, at++);
    if (!saved) state.SkipWithError(saved.error().text.c_str());
  }
}
BENCHMARK(BM_SavePageOverStoredPage)->Unit(benchmark::kMicrosecond);

// The first watch of an app scans every stored list once: `queries` queries with 30 days of
// 100-id lists in checks and one 200-id last answer each. Arg 1: the app stands 50th in
// every list; arg 0: in none.
void BM_WatchAppBackfill(benchmark::State& state) {
  BenchDb b;
  const int queries = static_cast<int>(state.range(0));
  const bool present = state.range(1) != 0;
  const std::uint64_t kAppStoreId = 555'000'000;
  auto filled = b.db->write([&](Writer& w) -> DbResult<void> {
    std::vector<std::uint64_t> top(100), apps(200);
    for (int q = 1; q <= queries; ++q) {
      if (auto r = w->execute("INSERT INTO keywords VALUES (?1,?2,?2)", q, fmt::format("k{}", q));
          !r) {
        return r;
      }
      if (auto r = w->execute("INSERT INTO queries VALUES (?1,?1,'us','iphone')", q); !r) return r;
      for (std::size_t i = 0; i < apps.size(); ++i) apps[i] = 1'000'000'000 + q * 1000 + i;
      if (present) apps[49] = kAppStoreId;
      if (auto r = w->execute(
              "INSERT INTO latest (query_id,at,total,apps,top) VALUES (?1,?2,200,?3,'[]')", q, kNow,
              write_id_list(apps));
          !r) {
        return r;
      }
      for (int day = 0; day < 30; ++day) {
        for (std::size_t i = 0; i < top.size(); ++i) top[i] = 1'000'000'000 + day * 1000 + i;
        if (present) top[49] = kAppStoreId;
        if (auto r = w->execute("INSERT INTO checks VALUES (?1,?2,100,NULL,1,?3)", q, 19'000 + day,
                                write_id_list(top));
            !r) {
          return r;
        }
      }
    }
    return {};
  });
  if (!filled) std::abort();

  std::int64_t app_id = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh app each time, since only the first watch fills in ranks.
    auto added = b.db->write([&](Writer& w) -> DbResult<void> {
      if (auto r = w->exec_script("DELETE FROM ranks; DELETE FROM watched;"); !r) return r;
      QUORVIX_TRY_LET(id, w->query_one<std::int64_t>(
                              "INSERT INTO apps (store,key,name,seen_at) VALUES ('ios',?1,'x',0) "
                              "ON CONFLICT DO UPDATE SET seen_at=seen_at+1 RETURNING id",
                              std::to_string(kAppStoreId)));
      app_id = id;
      return {};
    });
    if (!added) state.SkipWithError(added.error().text.c_str());
    state.ResumeTiming();
    auto watched = b.db->write([&](Writer& w) { return watch_app(w, app_id, kNow); });
    if (!watched) state.SkipWithError(watched.error().text.c_str());
  }
  state.SetItemsProcessed(state.iterations() * queries * 31);
}
BENCHMARK(BM_WatchAppBackfill)->Args({1'000, 0})->Args({1'000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
