#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "bench/bench_engine.h"
#include "db/library/products.h"
#include "engine/api/dispatch.h"
#include "engine/research/import.h"

namespace {

using namespace quorvix;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr int kRows = 20'000;

// 20,000 rows in two countries, with tags from a small set and a note on every fourth row.
const std::string& file_text() {
  static const std::string text = [] {
    std::string out = "Keyword;Country;Tags;Note\n";
    for (int i = 0; i < kRows; ++i) {
      out += fmt::format("habit keyword {};{};tag {}|all;{}\n", i, i % 2 ? "us" : "United Kingdom",
                         i % 20, i % 4 ? "" : fmt::format("note {}", i));
    }
    return out;
  }();
  return text;
}

std::int64_t new_product(db::Db& db) {
  auto id = db::add_product(db, db::NewProduct{"idea", "Bench", "", "", {}, {}, {"us"}}, kNow);
  if (!id) std::abort();
  return *id;
}

// Parse, then the product's keyword table (empty here) for the repeats.
void BM_ImportPreview(benchmark::State& state) {
  bench::TempEngine b(kNow);
  const std::int64_t product = new_product(*b.handle->db);
  for (auto _ : state) {
    auto preview = engine::research::preview_import(*b.handle, product, file_text(), std::nullopt,
                                                    "us", core::Platform::Iphone);
    if (!preview || preview->good != kRows) std::abort();
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_ImportPreview)->Unit(benchmark::kMillisecond);

// Every row new to a product of a new data file: countries, 40 chunks of keywords, 5,000
// notes, 21 tags, 20,000 first searches.
void BM_ImportApply(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<bench::TempEngine>(kNow);
    const std::int64_t product = new_product(*b->handle->db);
    state.ResumeTiming();
    auto applied = engine::research::apply_import(*b->handle, product, file_text(), std::nullopt,
                                                  "us", core::Platform::Iphone);
    if (applied.error || applied.added != kRows) std::abort();
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportApply)->Unit(benchmark::kMillisecond)->Iterations(3);

// As many distinct keywords as fit in the largest text an argument may carry, 2,000,000
// bytes, one a line; a comma between them for the topic's words.
std::string pasted_words(char separator) {
  std::string out;
  for (int i = 0;; ++i) {
    const std::string word = fmt::format("kw {}{}", i, separator);
    if (out.size() + word.size() > 2'000'000) return out;
    out += word;
  }
}

// The largest paste of keywords into one country of a product of a new data file: every
// keyword new, tracked and queued for its first search.
void BM_KeywordsAddLargestText(benchmark::State& state) {
  static const std::string text = pasted_words('\n');
  const nlohmann::json args = {{"product", 1}, {"text", text}, {"countries", {"us"}}};
  std::size_t tracked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<bench::TempEngine>(kNow);
    new_product(*b->handle->db);
    state.ResumeTiming();
    auto added = engine::api::dispatch(*b->handle, engine::Caller::page(), "keywords.add", args);
    if (!added) {
      state.SkipWithError(added.error().message.c_str());
      break;
    }
    tracked = (*added)["tracked"].size();
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["keywords"] = static_cast<double>(tracked);
}
BENCHMARK(BM_KeywordsAddLargestText)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same words as one own review topic.
void BM_TopicAddLargestText(benchmark::State& state) {
  static const std::string words = pasted_words(',');
  const nlohmann::json args = {{"name", "Everything"}, {"words", words}};
  bench::TempEngine b(kNow);
  for (auto _ : state) {
    auto added = engine::api::dispatch(*b.handle, engine::Caller::page(), "topic.add", args);
    if (!added) {
      state.SkipWithError(added.error().message.c_str());
      break;
    }
  }
}
BENCHMARK(BM_TopicAddLargestText)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
