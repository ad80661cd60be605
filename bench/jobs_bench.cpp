/*
 * Measures the job queue's writes against a benchmark database: queueing many jobs in one call,
 * queueing them again over themselves, and taking and finishing them one at a time. make_jobs
 * builds the input once per benchmark, outside the timing. Each round empties the tables with the
 * clock paused, and the benchmarks that need a filled queue also fill it then, so only the calls
 * under test are timed. An unexpected result marks the benchmark as failed, while a failed set-up
 * aborts.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_db.h"
#include "db/db.h"
#include "db/jobs.h"

namespace {

using namespace quorvix::db;

// The default size of make_jobs and the larger queue of the one-by-one benchmark.
constexpr int kJobs = 10'000;
constexpr std::int64_t kNow = 1'700'000'000;

using quorvix::bench::BenchDb;
// The queue emptied between rounds.
void clear(BenchDb& b) { b.exec("DELETE FROM jobs; DELETE FROM runs;"); }

// Jobs with keys "search:0" to "search:n-1", all different, so one batch never folds into itself.
// The fifth value cycles through 0 to 6: job 9 gets 2.
std::vector<NewJob> make_jobs(int n = kJobs) {
  std::vector<NewJob> jobs;
  jobs.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    jobs.push_back({"search",
                    fmt::format("search:{}", i),
                    quorvix::core::Source::AppleSearch,
                    {{"query", i}, {"country", "us"}, {"platform", "iphone"}},
                    i % 7,
                    std::nullopt});
  }
  return jobs;
}

void BM_EnqueueJobsInOneWrite(benchmark::State& state) {
  BenchDb b;
  const int n = static_cast<int>(state.range(0));
  const auto jobs = make_jobs(n);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this the second round would meet the first round's keys and measure folding instead
    // of inserting.
    clear(b);
    state.ResumeTiming();
    auto run = enqueue_jobs(*b.db, jobs, true, kNow);
    if (!run) state.SkipWithError(run.error().text.c_str());
  }
  // Turns the time into jobs per second: 3 rounds of 10,000 jobs count as 30,000 items.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnqueueJobsInOneWrite)
    ->Arg(kJobs)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same jobs again into the queue they are in: every key folds into its job.
void BM_EnqueueJobsIntoTheirQueue(benchmark::State& state) {
  BenchDb b;
  const int n = static_cast<int>(state.range(0));
  const auto jobs = make_jobs(n);
  for (auto _ : state) {
    state.PauseTiming();
    clear(b);
    // The first filling is set-up and not timed; the call after it passes the same jobs, so it
    // meets every key already in the queue.
    if (!enqueue_jobs(*b.db, jobs, std::nullopt, kNow)) std::abort();
    state.ResumeTiming();
    auto run = enqueue_jobs(*b.db, jobs, true, kNow);
    if (!run) state.SkipWithError(run.error().text.c_str());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnqueueJobsIntoTheirQueue)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes and finishes jobs one by one.
void BM_TakeAndFinishOneByOne(benchmark::State& state) {
  BenchDb b;
  const int n = static_cast<int>(state.range(0));
  const auto jobs = make_jobs(n);
  for (auto _ : state) {
    state.PauseTiming();
    clear(b);
    if (!enqueue_jobs(*b.db, jobs, true, kNow)) std::abort();
    state.ResumeTiming();
    // Counts the jobs finished, to be compared with n once the queue has run dry.
    int taken = 0;
    for (;;) {
      auto job = take_job(*b.db, quorvix::core::Source::AppleSearch, kNow);
      if (!job) state.SkipWithError(job.error().text.c_str());
      // Two ways out: an error, or a successful call that found no job left, which is the normal
      // end.
      if (!job || !*job) break;
      if (!job_done(*b.db, (*job)->id, true, kNow)) state.SkipWithError("job_done failed");
      ++taken;
    }
    // Stopping early would look like a fast run, so a short count fails the benchmark.
    if (taken != n) state.SkipWithError("not every job was taken");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TakeAndFinishOneByOne)
    ->Arg(1'000)
    ->Arg(kJobs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A daily plan of 5,000 keywords in 10 countries: the first takes from the full queue.
void BM_TakeFromAFullQueue(benchmark::State& state) {
  // Far fewer than the 50,000 queued, so at least 49,000 jobs remain and each take works on a
  // nearly full queue.
  constexpr int kTakes = 1'000;
  BenchDb b;
  const auto jobs = make_jobs(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    clear(b);
    if (!enqueue_jobs(*b.db, jobs, true, kNow)) std::abort();
    state.ResumeTiming();
    for (int i = 0; i < kTakes; ++i) {
      // Asks as of 21,600 seconds after the jobs were queued. An empty result is an error here,
      // since the queue holds more jobs than are taken.
      auto job = take_job(*b.db, quorvix::core::Source::AppleSearch, kNow + 3 * 7200);
      if (!job || !*job) {
        state.SkipWithError("no job taken");
        break;
      }
      if (!job_done(*b.db, (*job)->id, true, kNow)) state.SkipWithError("job_done failed");
    }
  }
  // Counts takes, not queued jobs, so the rate is per job taken and finished.
  state.SetItemsProcessed(state.iterations() * kTakes);
}
BENCHMARK(BM_TakeFromAFullQueue)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
