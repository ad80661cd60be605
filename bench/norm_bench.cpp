/*
 * Times keyword_norm over lists of made-up keywords, one mixing many scripts and one holding ASCII
 * only. Both lists come from the same seeded generator, the second by filtering its output, and
 * both benchmarks share one timing loop.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/norm.h"

namespace {

// Words in the scripts and forms that store keywords come in: plain and
// capitalised Latin, accents, full-width letters, ligatures, Cyrillic, Greek,
// CJK, kana, Hangul, Thai and Arabic.
constexpr std::array<std::string_view, 32> kWords = {
    "photo",  "editor", "Habit",    "TRACKER",    "sleep",    "Music",    "vpn",  "Café",
    "Straße", "ÉCOLE",  "İstanbul", "ＰＨＯＴＯ", "ﬁtness",   "x²",       "Фото", "редактор",
    "ΟΔΟΣ",   "καιρός", "写真",     "編集",       "アプリ",   "ひらがな", "사진", "편집기",
    "แต่งรูป",  "ภาพ",    "تطبيق",    "صور",        "Ｇａｍｅ", "2024",     "Pro+", "über-cool",
};
// The plain space is listed twice, so it is drawn for about a third of the gaps.
constexpr std::array<std::string_view, 6> kGaps = {" ", " ", "  ", "\t", "\u00A0", "\u200B"};

// The fixed seed gives the same list on each run with the same standard library. A gap is added
// only between words, so no keyword starts or ends with one.
std::vector<std::string> mixed_keywords(std::size_t count) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
  std::uniform_int_distribution<std::size_t> gap(0, kGaps.size() - 1);
  std::uniform_int_distribution<int> length(1, 4);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string kw;
    for (int n = length(rng); n > 0; --n) {
      if (!kw.empty()) kw += kGaps[gap(rng)];
      kw += kWords[word(rng)];
    }
    out.push_back(std::move(kw));
  }
  return out;
}

// Draws three times `count` and keeps what is pure ASCII. `count` is an upper limit: the list is
// shorter when fewer pass.
std::vector<std::string> ascii_keywords(std::size_t count) {
  std::vector<std::string> out;
  for (std::string& kw : mixed_keywords(count * 3)) {
    if (out.size() == count) break;
    bool ascii = true;
    // Where char is signed, a byte such as 0xC3 is negative and would pass as below 0x80 without
    // the cast.
    for (char c : kw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) out.push_back(std::move(kw));
  }
  return out;
}

void run(benchmark::State& state, const std::vector<std::string>& keywords) {
  for (auto _ : state) {
    for (const std::string& kw : keywords)
      benchmark::DoNotOptimize(quorvix::core::keyword_norm(kw));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keywords.size()));
}

void BM_KeywordNormMixed(benchmark::State& state) {
  // Static, since the library may call this function several times while it settles the number of
  // iterations.
  static const std::vector<std::string> keywords = mixed_keywords(20'000);
  run(state, keywords);
}
BENCHMARK(BM_KeywordNormMixed)->Unit(benchmark::kMillisecond);

void BM_KeywordNormAscii(benchmark::State& state) {
  static const std::vector<std::string> keywords = ascii_keywords(20'000);
  run(state, keywords);
}
BENCHMARK(BM_KeywordNormAscii)->Unit(benchmark::kMillisecond);

}  // namespace
