/*
 * Times two database operations through BenchDb: adding a large batch of tracked keywords, and
 * working out the check order over a filled library. Each benchmark builds its own database before
 * its timed loop. The addition has to clear its rows again before every pass, while the check
 * order is asked for repeatedly over the same rows.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "db/db.h"
#include "db/library/check_order.h"
#include "db/library/keywords.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr int kAdded = 20'000;
constexpr int kTrackedQueries = 50'000;

// An import-sized addition: every text new, in one country, one call.
void BM_AddTrackedKeywordsInOneCall(benchmark::State& state) {
  std::vector<std::string> texts;
  texts.reserve(kAdded);
  for (int i = 0; i < kAdded; ++i) texts.push_back(fmt::format("Keyword Number {}", i));
  const std::vector<std::string> countries = {"US"};
  BenchDb b;
  b.exec("INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','A',0)");
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, the second pass would meet the texts the first one stored. Rows that refer to
    // others go first: tracked before queries, queries before keywords. The product stays, as the
    // next addition needs id 1.
    b.exec(
        "DELETE FROM undo_log; DELETE FROM tracked; DELETE FROM queries; DELETE FROM keywords; "
        "DELETE FROM product_countries;");
    state.ResumeTiming();
    auto added = add_tracked_keywords(*b.db, 1, texts, countries, quorvix::core::Platform::Iphone,
                                      "you", kNow);
    if (!added || added->tracked.size() != kAdded) state.SkipWithError("the addition failed");
  }
  state.SetItemsProcessed(state.iterations() * kAdded);
}
BENCHMARK(BM_AddTrackedKeywordsInOneCall)->Unit(benchmark::kMillisecond);

// 50,000 tracked queries over 40 products (every fifth an idea, one paused), a fifth of
// them tracked by a second product, half of them checked.
void BM_CheckOrder(benchmark::State& state) {
  BenchDb b;
  // Positions run against the ids: product 1 stands at 40 and product 40 at 1, so id order and
  // position order differ.
  b.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40) "
      "INSERT INTO products (id,kind,name,position,paused,created_at) SELECT i, CASE WHEN i%5=0 "
      "THEN 'idea' ELSE 'app' END, 'P'||i, 41-i, i=7, 0 FROM n;");
  // Query 40 goes to product 1+40%40 = 1 and, being a multiple of five, also to 1+41%40 = 2. The
  // shift by one keeps the two products of a query distinct. Even ids get a latest row.
  b.exec(fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0}) "
      "INSERT INTO keywords (id,text,norm) SELECT i, 'kw '||i, 'kw '||i FROM n;"
      "INSERT INTO queries (id,keyword_id,country,platform) SELECT id, id, 'us', 'iphone' "
      "FROM keywords;"
      "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1+id%40, id, 0 FROM queries;"
      "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1+(id+1)%40, id, 0 FROM queries "
      "WHERE id%5=0;"
      "INSERT INTO latest (query_id,at,total,apps,top) SELECT id, {1}, 1, X'', '[]' FROM queries "
      "WHERE id%2=0;",
      kTrackedQueries, kNow));
  std::size_t turns = 0;
  for (auto _ : state) {
    auto order = check_order(*b.db);
    if (!order) {
      state.SkipWithError(order.error().text.c_str());
      break;
    }
    turns = order->size();
    benchmark::DoNotOptimize(order->data());
  }
  state.counters["queries"] = static_cast<double>(turns);
}
BENCHMARK(BM_CheckOrder)->Unit(benchmark::kMillisecond);

}  // namespace
