/*
 * Measures how much processor time one worker needs per App Store search job. It starts a fake
 * store server, opens an engine in a temporary folder with a fetcher that is led to that server,
 * queues 1,000 searches and then calls worker_pass in a loop on the same thread. The limiter runs
 * on compressed time through its hooks, and the time that passed there is reported apart from the
 * processor time.
 */
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/jobs.h"
#include "db/library/keywords.h"
#include "engine/open_engine.h"
#include "engine/planning/job_builders.h"
#include "engine/runner/runner.h"
#include "engine/runner/worker.h"
#include "stores/hosts.h"
#include "stores/store_source.h"
#include "testing/compressed_time.h"
#include "testing/fake_store_server.h"
#include "testing/temp_folder.h"

namespace {

using namespace quorvix;

constexpr int kJobs = 1000;
constexpr int kResults = 200;
constexpr double kSpeed = 2.0;
// 60 / 10 / 2 is 3 seconds. kSpeed also goes to the fetcher's set_speed, so the two change
// together. A job that takes 3 ms of processor time uses 0.1 percent of this spacing.
constexpr double kSearchSpacing = 60.0 / 10.0 / kSpeed;  // seconds between App Store searches

// Counts only the calling thread, so time spent asleep or in other threads stays out of the
// result.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// 200 apps as the App Store search answers them, with the fields a rank check reads.
std::string store_answer() {
  // The descriptions alone add 200 * 600, or 120,000, characters to the answer that serves each
  // search.
  nlohmann::json results = nlohmann::json::array();
  for (int i = 0; i < kResults; ++i) {
    results.push_back({{"kind", "software"},
                       {"trackId", 1'600'000'000 + i},
                       {"trackName", fmt::format("Habit App {}", i)},
                       {"artistName", "Lantern Works"},
                       {"artistId", 1'500'000'000 + i},
                       {"averageUserRating", 4.5},
                       {"userRatingCount", 1000 + i},
                       {"price", 0},
                       {"genreIds", {"6007", "6013"}},
                       {"genres", {"Productivity", "Health & Fitness"}},
                       {"primaryGenreId", 6007},
                       {"version", "2.4.1"},
                       {"description", std::string(600, 'd')}});
  }
  return nlohmann::json{{"resultCount", kResults}, {"results", results}}.dump();
}

// One worker carries out 1,000 queued App Store searches against the fake store over TLS.
void BM_SearchJobRun(benchmark::State& state) {
  testing::FakeStoreServer server{{std::string(stores::kAppleSearchHost)}};
  server.on("GET", "/search", testing::Response::text(store_answer()));
  testing::TempFolder tmp;
  testing::CompressedTime compressed;
  stores::HttpClientOptions http;
  http.connect_to = server.connect_to_entries();
  http.ca_pem = server.ca_pem();
  stores::Fetcher fetcher =
      stores::shared_fetcher({.http = http, .limiter_hooks = compressed.hooks()});
  fetcher.set_speed(kSpeed);
  // The engine's clock reads this variable by reference, so it is declared before the engine to
  // outlive it, and raising it in the loop moves the engine's time.
  std::int64_t now = 1'767'600'000;
  auto engine = engine::open_engine(
      tmp / "data", engine::EngineParts{std::make_shared<engine::MemorySecretStore>(),
                                        [&now] { return now; }, fetcher});
  if (!engine) {
    state.SkipWithError("open");
    return;
  }
  engine::Runner runner(**engine, stores::make_store_adapters(fetcher).queued, {});

  double cpu = 0;
  for (auto _ : state) {
    std::vector<db::NewJob> jobs;
    for (int i = 0; i < kJobs; ++i) {
      auto q = db::query_id_for(*(*engine)->db, fmt::format("habit {}", i), "us",
                                core::Platform::Iphone);
      jobs.push_back(engine::search_job(*q, 1));
    }
    (void)db::enqueue_jobs(*(*engine)->db, jobs, false, now);
    const double before = thread_cpu_seconds();
    // A pass whose result tests false counts as one job done, and the first other result ends the
    // loop. Queueing the jobs lies before the first clock reading and is not counted.
    int done = 0;
    while (!engine::worker_pass(runner, core::Source::AppleSearch, {})) ++done;
    cpu += thread_cpu_seconds() - before;
    if (done != kJobs) state.SkipWithError("not every job ran");
    now += 86'400;  // the next iteration's answers are of a new day
  }
  const double per_job = cpu / static_cast<double>(state.iterations() * kJobs);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double limiter_seconds = std::chrono::duration<double>(compressed.passed()).count();
  state.counters["cpu_ms_per_job"] = per_job * 1e3;
  state.counters["pct_of_spacing"] = per_job / kSearchSpacing * 100;
  state.counters["limiter_s_per_job"] =
      limiter_seconds / static_cast<double>(state.iterations() * kJobs);
  // Linux gives ru_maxrss in kilobytes, which makes this megabytes. It is the peak of the whole
  // process since its start, not of the worker alone.
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_SearchJobRun)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
