#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_engine.h"
#include "bench/keyword_table_data.h"
#include "core/app_info.h"
#include "db/jobs.h"
#include "db/observations/search_results.h"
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

// The text a transport sends: the kept text it was handed, else the answer written out.
std::string_view sent_text(const json& answer, const engine::api::KeptText& kept,
                           benchmark::State& state) {
  if (kept) return *kept;
  static thread_local std::string written;
  written = engine::api::answer_text(answer);
  state.SetLabel("copied");
  return written;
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
    // As the transports ask: with a place for the kept text when they send it.
    engine::api::KeptText kept;
    engine::api::DispatchContext context;
    if (write_text) context.kept = &kept;
    auto answer = engine::api::dispatch(*b.handle, page, "keywords", args, context);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    if (write_text) {
      std::string_view text = sent_text(*answer, kept, state);
      benchmark::DoNotOptimize(text.data());
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetItemsProcessed(state.iterations() * kKeywords);
}
BENCHMARK(BM_KeywordsDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The method with its text after one more recorded check of one of the keywords, which
// finishes its queued search in the same write as a check run does: the table is put
// together again and only the changed rows are written anew.
void BM_KeywordsTextAfterACheck(benchmark::State& state) {
  KeywordsEngine& b = shared();
  db::Db& db = *b.handle->db;
  const engine::Caller page = engine::Caller::page();
  const json args = {{"product", 1}, {"country", "us"}};
  (void)engine::api::dispatch(*b.handle, page, "keywords", args);
  std::int64_t query = 0;
  for (auto _ : state) {
    state.PauseTiming();
    db::SearchAnswer answer;
    answer.at = data::kNow;
    for (int a = 0; a < data::kDayTop; ++a) {
      core::AppInfo app;
      const int id = 1 + static_cast<int>((query * 7 + a * 13) % (data::kWatched + data::kPool));
      app.key = fmt::format("{}", data::store_id(id));
      app.name = fmt::format("App number {}", id);
      app.developer = "Acme";
      answer.results.push_back(app);
    }
    query = query % kKeywords + 1;
    const db::NewJob job{.kind = std::string(db::kSearchKind),
                         .key = fmt::format("search:{}", query),
                         .payload = json::object(),
                         .query_id = query};
    if (!db::enqueue_jobs(db, std::span(&job, 1), std::nullopt, data::kNow)) {
      state.SkipWithError("the search could not be queued");
      break;
    }
    auto job_id = db.read([&](db::Connection& c) {
      return c.query_optional<std::int64_t>("SELECT id FROM jobs WHERE query_id=?1", query);
    });
    if (!job_id || !record_search_result(db, query, answer, *job_id, data::kNow)) {
      state.SkipWithError("the check could not be recorded");
      break;
    }
    state.ResumeTiming();
    engine::api::KeptText kept;
    engine::api::DispatchContext context;
    context.kept = &kept;
    auto written = engine::api::dispatch(*b.handle, page, "keywords", args, context);
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      break;
    }
    std::string_view text = sent_text(*written, kept, state);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_KeywordsTextAfterACheck)->Unit(benchmark::kMillisecond);

}  // namespace
