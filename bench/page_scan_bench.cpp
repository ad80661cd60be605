#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "stores/app_store_reviews.h"

namespace quorvix::stores {
namespace {

// A page of `bytes` made of one review opening over and over, none of which ever closes. Shape
// 0: bare openings, each cut short by the next; shape 1: each opening nests the next one in a
// list, so the text stays a JSON prefix to its end.
std::string unclosed_openings(size_t bytes, int shape) {
  constexpr std::string_view kBare = R"({"$kind":"Review",)";
  constexpr std::string_view kNested = R"({"$kind":"Review","id":"r","rating":5,"more":[)";
  const std::string_view piece = shape == 0 ? kBare : kNested;
  std::string page = "<html><body><script>";
  while (page.size() < bytes) page += piece;
  return page;
}

// The time should double with the page: the scan reads each byte a bounded number of times.
void BM_PageReviewsUnclosedOpenings(benchmark::State& state) {
  const std::string page =
      unclosed_openings(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto reviews = parse_page_reviews(page);
    benchmark::DoNotOptimize(reviews);
    if (!reviews.empty()) state.SkipWithError("an unclosed opening gave a review");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_PageReviewsUnclosedOpenings)
    ->ArgsProduct({benchmark::CreateRange(32 << 10, 4 << 20, 2), {0, 1}})
    ->ArgNames({"bytes", "shape"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvix::stores
