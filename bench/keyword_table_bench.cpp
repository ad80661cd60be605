#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "bench/keyword_table_data.h"
#include "core/app_info.h"
#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/jobs.h"
#include "db/leb128.h"
#include "db/observations/search_results.h"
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

// The product's table in one country; false after an error, which ends the benchmark.
bool read_us(BenchDb& b, benchmark::State& state) {
  auto table = keyword_table(*b.db, 1, "us", quorvix::core::Platform::Iphone, kNow);
  if (!table) {
    state.SkipWithError(table.error().text.c_str());
    return false;
  }
  benchmark::DoNotOptimize(table->rows.data());
  return true;
}

// The first read: nothing kept, as after a start or another process's write.
void BM_KeywordTableFirstRead(benchmark::State& state) {
  BenchDb& b = shared(5'000);
  for (auto _ : state) {
    state.PauseTiming();
    b.db->drop_caches();
    state.ResumeTiming();
    if (!read_us(b, state)) break;
  }
}
BENCHMARK(BM_KeywordTableFirstRead)->Unit(benchmark::kMillisecond);

// The id of the query's queued search, queued first when there is none.
std::optional<std::int64_t> queued_search(BenchDb& b, std::int64_t query) {
  auto id = [&] {
    return b.db->read([&](Connection& c) {
      return c.query_optional<std::int64_t>("SELECT id FROM jobs WHERE query_id=?1", query);
    });
  };
  auto found = id();
  if (found && !*found) {
    const NewJob job{.kind = std::string(kSearchKind),
                     .key = fmt::format("search:{}", query),
                     .payload = nlohmann::json::object(),
                     .query_id = query};
    if (!enqueue_jobs(*b.db, std::span(&job, 1), std::nullopt, kNow)) return std::nullopt;
    found = id();
  }
  return found ? *found : std::nullopt;
}

// A day's answer for a keyword: ten apps of the pool, spread by the query.
SearchAnswer answer_for(std::int64_t query) {
  SearchAnswer answer;
  answer.at = kNow;
  for (int a = 0; a < kDayTop; ++a) {
    quorvix::core::AppInfo app;
    const int id = 1 + static_cast<int>((query * 7 + a * 13) % (kWatched + kPool));
    app.key = fmt::format("{}", store_id(id));
    app.name = fmt::format("App number {}", id);
    app.developer = "Acme";
    answer.results.push_back(app);
  }
  return answer;
}

// A read after one more recorded answer of one of the keywords (its check, ranks, last
// answer and the apps of the answer), as when a check finishes while the table is open.
// With 1, each keyword has a search queued, and the answer finishes it in the same write,
// as a check run does.
void BM_KeywordTableAfterACheck(benchmark::State& state) {
  const bool with_job = state.range(0) != 0;
  BenchDb& b = shared(5'000);
  std::int64_t query = 0;
  (void)keyword_table(*b.db, 1, "us", quorvix::core::Platform::Iphone, kNow);
  for (auto _ : state) {
    state.PauseTiming();
    const SearchAnswer answer = answer_for(query);
    query = query % 5'000 + 1;
    std::optional<std::int64_t> job;
    if (with_job && !(job = queued_search(b, query))) {
      state.SkipWithError("the search could not be queued");
      break;
    }
    auto recorded = record_search_result(*b.db, query, answer, job, kNow);
    if (!recorded) {
      state.SkipWithError(recorded.error().text.c_str());
      break;
    }
    state.ResumeTiming();
    if (!read_us(b, state)) break;
  }
}
BENCHMARK(BM_KeywordTableAfterACheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Four threads read the table for 4 s while a check is recorded every 2 ms, as a check run
// does while the page and AI clients read. A slow read (over 200 ms) read the whole table again
// rather than catch up on the writes it sees (about 20 ms after one check). The checks are of
// keywords without a failure.
void BM_KeywordTableBesideWrites(benchmark::State& state) {
  using namespace std::chrono;
  BenchDb& b = shared(5'000);
  constexpr auto kFor = seconds(4);
  for (auto _ : state) {
    state.PauseTiming();
    (void)keyword_table(*b.db, 1, "us", quorvix::core::Platform::Iphone, kNow);
    // Keywords whose failure an answer would clear: that changes the rows, which every read
    // then reads whole again, whatever else it could keep.
    auto failed_ids = b.db->read([](Connection& c) -> DbResult<std::vector<std::int64_t>> {
      QUORVIX_TRY_LET(st, c.prepare("SELECT query_id FROM failures"));
      std::vector<std::int64_t> ids;
      while (true) {
        QUORVIX_TRY_LET(more, st.step());
        if (!more) return ids;
        QUORVIX_TRY_LET(id, st.get<std::int64_t>(0));
        ids.push_back(id);
      }
    });
    if (!failed_ids) {
      state.SkipWithError(failed_ids.error().text.c_str());
      break;
    }
    state.ResumeTiming();
    std::atomic<bool> stop = false, failed = false;
    std::jthread writer([&] {
      std::int64_t query = 0;
      for (auto next = steady_clock::now(); !stop; next += milliseconds(2)) {
        std::this_thread::sleep_until(next);
        do {
          query = query % 5'000 + 1;
        } while (std::ranges::find(*failed_ids, query) != failed_ids->end());
        if (!record_search_result(*b.db, query, answer_for(query), std::nullopt, kNow)) {
          failed = true;
        }
      }
    });
    std::mutex mutex;
    std::vector<double> reads;
    {
      std::vector<std::jthread> readers;
      const auto end = steady_clock::now() + kFor;
      for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
          while (steady_clock::now() < end) {
            const auto asked = steady_clock::now();
            auto table = keyword_table(*b.db, 1, "us", quorvix::core::Platform::Iphone, kNow);
            const double ms = duration<double, std::milli>(steady_clock::now() - asked).count();
            if (!table) failed = true;
            std::lock_guard lock(mutex);
            reads.push_back(ms);
          }
        });
      }
    }
    stop = true;
    writer.join();
    if (failed) {
      state.SkipWithError("a read or a write failed");
      break;
    }
    std::ranges::sort(reads);
    state.counters["reads"] = static_cast<double>(reads.size());
    state.counters["slow"] =
        static_cast<double>(std::ranges::count_if(reads, [](double ms) { return ms > 200; }));
    state.counters["p50_ms"] = reads[reads.size() / 2];
    state.counters["worst_ms"] = reads.back();
  }
}
BENCHMARK(BM_KeywordTableBesideWrites)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
