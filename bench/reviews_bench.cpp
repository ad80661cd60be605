/*
 * Times the listing of one app's reviews and the storing of newly fetched ones in a table of
 * 100,000 generated reviews. Each benchmark fills a BenchDb of its own before its loop starts, so
 * the filling is not timed. The listing is timed with and without a search text, after a save and
 * after the caches were dropped; the last benchmark times the save itself. A failed listing or
 * timed save is told to the state and ends the loop, while a failed preparation aborts the
 * process.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "bench/bench_db.h"
#include "core/try.h"
#include "db/observations/review_topics.h"
#include "db/observations/reviews.h"
#include "db/views/review_list.h"

namespace {

using namespace quorvix::db;
using quorvix::bench::BenchDb;

constexpr int kReviews = 100'000;
constexpr std::int64_t kNow = 1'700'000'000;

constexpr std::array<std::string_view, 40> kWords = {
    "the",    "app",       "is",      "great",   "photo",    "editing", "filters", "love",
    "slow",   "update",    "broke",   "my",      "pictures", "and",     "it",      "works",
    "well",   "but",       "ads",     "are",     "annoying", "premium", "price",   "too",
    "high",   "export",    "quality", "sharp",   "colours",  "camera",  "layers",  "tools",
    "simple", "interface", "support", "helpful", "sync",     "lost",    "backup",  "fast"};

// One app with 100,000 reviews of 3 title and 15 body words; about one in ten mentions
// crashes.
void fill_reviews(BenchDb& b) {
  b.exec(
      "INSERT INTO apps (id,store,key,name,developer,seen_at) VALUES (1,'ios','1','Lab','Co',0)");
  auto filled = b.db->write([&](Writer& w) -> DbResult<void> {
    // The fixed seed makes one build generate the same reviews on each run, so that its timings
    // can be compared.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
    std::uniform_int_distribution<int> stars(1, 5), crash(0, 19);
    auto text = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        out += kWords[word(random)];
      }
      // The range 0 to 19 is inclusive, so one text in twenty gets the word. A review has two such
      // texts, title and body, which gives 1 - 0.95 * 0.95, or about 9.75 percent.
      if (crash(random) == 0) out += " crashes";
      return out;
    };
    // The numbers 1 to 100,000 serve as keys, and each review is a minute older than the one
    // before, so the last lies 6,000,000 seconds, about 69 days, before kNow.
    for (int i = 1; i <= kReviews; ++i) {
      QUORVIX_TRY(w->execute(
          "INSERT INTO reviews (app_id,country,key,stars,title,body,version,at,lang,seen_at) "
          "VALUES (1,?1,?2,?3,?4,?5,?6,?7,'en',0)",
          i % 3 == 0 ? "de" : "us", std::to_string(i), stars(random), text(3), text(15),
          "1." + std::to_string(i % 30), kNow - i * 60));
    }
    return {};
  });
  if (!filled) std::abort();
  // About two topics for every three reviews.
  b.exec(
      "INSERT INTO review_topics SELECT rowid,'crashes_and_bugs' FROM review_text "
      "WHERE review_text MATCH 'crashes';"
      "INSERT INTO review_topics SELECT id,'ads' FROM reviews WHERE id%4=0;"
      "INSERT INTO review_topics SELECT id,'price_and_subscription' FROM reviews WHERE id%3=0;"
      "INSERT INTO review_topics SELECT id,'updates' FROM reviews WHERE id%5=0;");
}

void BM_ListReviews(benchmark::State& state, std::string_view text) {
  BenchDb b;
  fill_reviews(b);
  ReviewFilter filter;
  // An empty text leaves the filter as constructed, which makes the none case the listing without
  // conditions.
  if (!text.empty()) filter.text = std::string(text);
  for (auto _ : state) {
    auto page = list_reviews(*b.db, 1, filter, kNow);
    if (!page) {
      state.SkipWithError(page.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(page->rows.data());
    state.counters["selected"] = static_cast<double>(page->total);
  }
}
BENCHMARK_CAPTURE(BM_ListReviews, none, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListReviews, crash, "crash")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListReviews, photo_edit, "photo edit")->Unit(benchmark::kMillisecond);

// The listing without conditions; false once an error was told to the state.
bool list_all(benchmark::State& state, BenchDb& b) {
  auto page = list_reviews(*b.db, 1, ReviewFilter{}, kNow);
  if (!page) {
    state.SkipWithError(page.error().text.c_str());
    return false;
  }
  benchmark::DoNotOptimize(page->rows.data());
  return true;
}

// The listing without conditions read right after a fetch was stored, when the kept figures
// must take in the saved review.
void BM_ListReviewsAfterSave(benchmark::State& state) {
  BenchDb b;
  fill_reviews(b);
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The running number keeps the key new on each pass: after0, after1 and so on. The review's
    // time is two hours before kNow, so 119 of the generated reviews are newer.
    const std::vector<StoreReview> fetched = {{"after" + std::to_string(next++), "Fine",
                                               "works well", "2023-11-14T20:13:20Z", "2.0", 0, 4}};
    if (!save_reviews(*b.db, 1, "us", fetched, kNow)) std::abort();
    state.ResumeTiming();
    if (!list_all(state, b)) break;
  }
}
BENCHMARK(BM_ListReviewsAfterSave)->Unit(benchmark::kMillisecond);

// The listing without conditions when nothing is kept yet, as on opening the review screen.
void BM_ListReviewsFirstRead(benchmark::State& state) {
  BenchDb b;
  fill_reviews(b);
  for (auto _ : state) {
    // Dropping the caches is part of the measured time, as the timer is not paused here.
    b.db->drop_caches();
    if (!list_all(state, b)) break;
  }
}
BENCHMARK(BM_ListReviewsFirstRead)->Unit(benchmark::kMillisecond);

// One fetch of 50 reviews stored into the 100,000, with three own topics to mark.
void BM_SaveReviews(benchmark::State& state) {
  BenchDb b;
  fill_reviews(b);
  // The fetched reviews below contain sync, backup and the beginning of colours, so words of the
  // first two topics occur in each of them and those of Edit in none.
  for (auto [name, words] : {std::pair{"Sync", "sync, backup"}, std::pair{"Looks", "colour, sharp"},
                             std::pair{"Edit", "edit, layer, filter"}}) {
    if (!save_own_topic(*b.db, name, words)) std::abort();
  }
  int next = 0;
  for (auto _ : state) {
    std::vector<StoreReview> fetched;
    for (int i = 0; i < 50; ++i) {
      // The number runs on across passes, so the keys stay new. Building the 50 reviews is timed
      // along with the save.
      fetched.push_back({"new" + std::to_string(next++), "Lost my backup",
                         "the app is great but sync broke after the update and colours are off",
                         "2023-11-14T20:13:20Z", "2.0", 0, static_cast<std::uint8_t>(1 + i % 5)});
    }
    auto saved = save_reviews(*b.db, 1, "us", fetched, kNow);
    if (!saved) {
      state.SkipWithError(saved.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(saved->added);
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SaveReviews)->Unit(benchmark::kMillisecond);

}  // namespace
