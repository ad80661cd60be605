#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/day.h"
#include "engine/open_engine.h"
#include "engine/planning/check_run.h"
#include "engine/planning/first_checks.h"
#include "engine/planning/planner.h"
#include "engine/runner/status.h"
#include "engine/upkeep/warming.h"

namespace {

using namespace quorvix;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr int kCountries = 10;
constexpr int kKeywords = 500;  // per product, each tracked in every country

// A data folder with `products` app products, each with its App Store app, ten countries and
// its own 500 keywords tracked in all of them: 5,000 queries a product.
struct PlanBench {
  explicit PlanBench(int products) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    reopen();
    exec(fmt::format(
        R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0})
INSERT INTO apps (id,store,key,name,seen_at) SELECT i,'ios',1000000+i,'App '||i||': Tools',0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0})
INSERT INTO products (id,kind,name,ios_app,position,created_at) SELECT i,'app','p'||i,i,i,0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<{1}-1),
  c(code, pos) AS (VALUES ('us',0),('gb',1),('de',2),('fr',3),('jp',4),('it',5),('es',6),
                          ('ca',7),('au',8),('br',9))
INSERT INTO product_countries SELECT p.id, c.code, c.pos FROM products p, c;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<{0}*{2})
INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM n;
INSERT INTO queries (keyword_id,country,platform)
  SELECT k.id, pc.country, 'iphone' FROM keywords k
  JOIN product_countries pc ON pc.product_id = (k.id-1)/{2}+1 ORDER BY k.id, pc.position;
INSERT INTO tracked (product_id,query_id,added_at) SELECT (q.keyword_id-1)/{2}+1, q.id, 0 FROM queries q;
)",
        products, kCountries, kKeywords));
  }
  ~PlanBench() {
    engine.reset();
    std::filesystem::remove_all(folder);
  }

  // A new engine on the folder, as a start of the program opens it.
  void reopen() {
    engine.reset();
    auto opened = engine::open_engine(
        folder / "data",
        engine::EngineParts{std::make_shared<engine::MemorySecretStore>(), [] { return kNow; }});
    if (!opened) std::abort();
    engine = *opened;
  }

  void exec(std::string_view sql) {
    if (!engine->db->write([&](db::Writer& w) { return w->exec_script(sql); })) std::abort();
  }

  // Every query answered, every reach read and every page fetched a minute ago.
  void all_checked() {
    const std::int64_t today = db::day_of(kNow);
    exec(fmt::format(
        R"(
INSERT INTO latest (query_id,at,total,apps,top) SELECT id,{0},0,x'','[]' FROM queries;
INSERT INTO reach SELECT DISTINCT q.country, k.norm, {1}, 1, 1 FROM queries q JOIN keywords k ON k.id=q.keyword_id;
INSERT INTO reach SELECT pc.country, 'app '||p.id, {1}, 1, 1 FROM products p JOIN product_countries pc ON pc.product_id=p.id;
INSERT INTO pages (app_id,country,at,page_at,info) SELECT p.ios_app, pc.country, {0}, {0},
  '{{"store":"ios","key":"1","name":"a","developer":"","categories":[]}}'
  FROM products p JOIN product_countries pc ON pc.product_id=p.id;
)",
        kNow - 60, today));
  }

  std::filesystem::path folder;
  std::shared_ptr<engine::Engine> engine;
};

// The plan a benchmark times: its jobs counted into `jobs`; false, with the benchmark
// skipped, when it fails.
bool timed_plan(benchmark::State& state, PlanBench& b, std::int64_t& jobs) {
  auto planned = engine::plan_jobs(*b.engine, false, std::nullopt);
  if (!planned) {
    state.SkipWithError(planned.error().message.c_str());
    return false;
  }
  jobs = *planned;
  return true;
}

// `warm`: after a first plan, as every plan but the first after a start.
void plan(benchmark::State& state, bool due, bool warm = false) {
  PlanBench b(static_cast<int>(state.range(0)));
  if (!due) b.all_checked();
  if (warm && !engine::plan_jobs(*b.engine, false, std::nullopt)) std::abort();
  std::int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.exec("DELETE FROM jobs; DELETE FROM runs;");
    b.engine->db->wait_for_checkpoints();  // the last plan's copy of the log runs on its own
    state.ResumeTiming();
    if (!timed_plan(state, b, jobs)) break;
  }
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["queries"] = static_cast<double>(state.range(0) * kCountries * kKeywords);
}

// The plan alone, queueing nothing: from what plans keep (after a first plan made it), or
// read wholly from the file as every plan did before.
void due(benchmark::State& state, bool all_due, bool kept) {
  PlanBench b(static_cast<int>(state.range(0)));
  if (!all_due) b.all_checked();
  if (kept && !engine::due_jobs(*b.engine, false, std::nullopt, true)) std::abort();
  std::size_t jobs = 0;
  for (auto _ : state) {
    auto planned = engine::due_jobs(*b.engine, false, std::nullopt, kept);
    if (!planned) {
      state.SkipWithError(planned.error().message.c_str());
      break;
    }
    jobs = planned->size();
  }
  state.counters["jobs"] = static_cast<double>(jobs);
}

void BM_DueKeptNothingDue(benchmark::State& state) { due(state, false, true); }
void BM_DuePlainNothingDue(benchmark::State& state) { due(state, false, false); }
void BM_DueKeptAllDue(benchmark::State& state) { due(state, true, true); }
void BM_DuePlainAllDue(benchmark::State& state) { due(state, true, false); }
BENCHMARK(BM_DueKeptNothingDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DuePlainNothingDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DueKeptAllDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DuePlainAllDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PlanNothingDue(benchmark::State& state) { plan(state, false); }
void BM_PlanAllDue(benchmark::State& state) { plan(state, true); }
void BM_PlanWarmNothingDue(benchmark::State& state) { plan(state, false, true); }
void BM_PlanWarmAllDue(benchmark::State& state) { plan(state, true, true); }

// The first plan after a start; with range 1 set, the warming after the start ran to its end
// first (its time, not counted, is the counter "warming_ms").
void first_plan(benchmark::State& state, bool due) {
  PlanBench b(static_cast<int>(state.range(0)));
  if (!due) b.all_checked();
  const bool warm = state.range(1) != 0;
  double warming_ms = 0;
  std::int64_t jobs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    b.exec("DELETE FROM jobs; DELETE FROM runs;");
    b.reopen();
    if (warm) {
      const auto start = std::chrono::steady_clock::now();
      engine::warm_kept_views(*b.engine, {});
      warming_ms +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    state.ResumeTiming();
    if (!timed_plan(state, b, jobs)) break;
  }
  state.counters["jobs"] = static_cast<double>(jobs);
  if (warm && state.iterations() > 0) {
    state.counters["warming_ms"] = warming_ms / static_cast<double>(state.iterations());
  }
}

void BM_PlanFirstNothingDue(benchmark::State& state) { first_plan(state, false); }
void BM_PlanFirstAllDue(benchmark::State& state) { first_plan(state, true); }
BENCHMARK(BM_PlanFirstNothingDue)
    ->ArgsProduct({{20, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_PlanFirstAllDue)
    ->ArgsProduct({{20, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The look at each start for keywords whose first checks a kill cut short, with every query
// checked: what every start of a large library pays before its workers take their first job.
void BM_FirstChecksAtStart(benchmark::State& state) {
  PlanBench b(static_cast<int>(state.range(0)));
  b.all_checked();
  for (auto _ : state) {
    state.PauseTiming();
    b.reopen();
    state.ResumeTiming();
    auto queued = engine::queue_first_checks(*b.engine);
    if (!queued || *queued != 0) {
      state.SkipWithError("the first checks failed or queued");
      break;
    }
  }
}
BENCHMARK(BM_FirstChecksAtStart)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// The read the window's first tray menu made (the checks' status) while the start's
// background runs: the look for lost first checks, the warming and the check run's first plan.
// With range 1 every query was checked a minute ago (the warming and the plan hold readers
// long), with 0 none ever was (the look reads a million). The time is that read's wait right
// after the start; the counters give the median and the worst of it read every 50 ms until the
// background is done, and of the wait for a reader alone ("take") just before each.
void BM_WindowReadBesideTheStart(benchmark::State& state) {
  using namespace std::chrono;
  PlanBench b(static_cast<int>(state.range(0)));
  if (state.range(1) != 0) {
    b.all_checked();
  } else {
    // As a kill right after adding them leaves them (in a form every schema version takes).
    b.exec("INSERT OR IGNORE INTO never_checked SELECT id FROM queries;");
  }
  std::vector<double> firsts, waits, takes;
  double background_ms = 0;
  for (auto _ : state) {
    b.exec("DELETE FROM jobs; DELETE FROM runs;");  // what the last start queued
    b.engine->db->wait_for_checkpoints();
    b.reopen();
    engine::Engine& e = *b.engine;
    std::atomic<int> done = 0;
    const auto start = steady_clock::now();
    std::jthread look([&] {
      (void)engine::queue_first_checks(e);
      ++done;
    });
    std::jthread warming([&](std::stop_token stop) {
      engine::warm_kept_views(e, stop);
      ++done;
    });
    std::jthread plan([&](std::stop_token stop) {
      engine::check_run_task(e, {}, stop);
      ++done;
    });
    for (int i = 0; done < 3 && i < 1200; ++i) {
      std::this_thread::sleep_until(start + milliseconds(50 * i));
      auto asked = steady_clock::now();
      (void)e.db->read_connection();
      takes.push_back(duration<double, std::milli>(steady_clock::now() - asked).count());
      asked = steady_clock::now();
      auto status = engine::runner_status(e, engine::RunnerReadings{});
      const double ms = duration<double, std::milli>(steady_clock::now() - asked).count();
      if (!status) {
        state.SkipWithError(status.error().message.c_str());
        break;
      }
      if (i == 0) {
        state.SetIterationTime(ms / 1000);
        firsts.push_back(ms);
      }
      waits.push_back(ms);
    }
    look.join();
    warming.join();
    plan.join();
    background_ms += duration<double, std::milli>(steady_clock::now() - start).count();
  }
  if (waits.empty()) return;
  std::ranges::sort(firsts);
  std::ranges::sort(waits);
  std::ranges::sort(takes);
  state.counters["take_p50_ms"] = takes[takes.size() / 2];
  state.counters["take_max_ms"] = takes.back();
  state.counters["first_max_ms"] = firsts.back();
  state.counters["p50_ms"] = waits[waits.size() / 2];
  state.counters["max_ms"] = waits.back();
  state.counters["reads"] = static_cast<double>(waits.size());
  state.counters["background_ms"] = background_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WindowReadBesideTheStart)
    ->Args({200, 0})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 200 products: about a million tracked queries.
BENCHMARK(BM_PlanNothingDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanAllDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlanWarmNothingDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlanWarmAllDue)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
