#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "bench/bench_engine.h"
#include "engine/api/request_text.h"

namespace {

using namespace quorvix;

// A settings.set argument text of about `bytes` bytes: keys the record does not know, or
// names under alerts.rules, each one new.
std::string patch_text(std::size_t bytes, bool rule_names) {
  std::string members;
  for (std::int64_t i = 0; members.size() < bytes; ++i) {
    if (!members.empty()) members += ',';
    members += rule_names ? fmt::format(R"("rule{:07}":{{"value":1.5}})", i)
                          : fmt::format(R"("key{:07}":1)", i);
  }
  return rule_names ? fmt::format(R"({{"alerts":{{"rules":{{{}}}}}}})", members)
                    : fmt::format("{{{}}}", members);
}

// settings.set through the text entry a transport uses, from the argument text to the stored
// and announced record; time should grow with the patch, not with its square.
void BM_SettingsSet(benchmark::State& state) {
  bench::TempEngine b(1'750'000'000);
  const std::string text =
      patch_text(static_cast<std::size_t>(state.range(0)) * 1024, state.range(1) != 0);
  const engine::Caller page = engine::Caller::page();
  for (auto _ : state) {
    auto answer = engine::api::dispatch_text(*b.handle, page, "settings.set", text);
    if (!answer) {
      state.SkipWithError(answer.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(state.range(1) != 0 ? "alerts.rules names" : "unknown keys");
}
BENCHMARK(BM_SettingsSet)->ArgsProduct({{64, 256, 1024}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
