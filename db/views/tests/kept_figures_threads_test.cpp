#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/store_review.h"
#include "db/observations/reviews.h"
#include "db/observations/tests/review_fixture.h"
#include "db/views/review_list.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

// Readers beside a writer saving one review per write: every listing's kept figures must
// count exactly the rows it lists, also for a read that begins while a write commits.
TEST(KeptFiguresThreads, ReadsBesideWritesCountTheRowsTheyList) {
  quorvix::testing::TestDb t;
  t.exec(testing::kReviewApps);
  constexpr int kWrites = 150;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      // A few reads between writes, so that reads also find kept figures.
      for (const int seen = reads.load(); reads.load() < seen + 3 && !done;) {
        std::this_thread::yield();
      }
      core::StoreReview r;
      r.key = fmt::format("k{}", i);
      r.title = "Fine";
      r.at = fmt::format("2023-05-{:02}T10:00:00Z", 1 + i % 28);
      r.stars = static_cast<std::uint8_t>(1 + i % 5);
      EXPECT_TRUE(save_reviews(t.db(), 1, "us", std::span(&r, 1), kNow));
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int n = 0; n < 2; ++n) {
    readers.emplace_back([&] {
      while (!done) {
        auto page = list_reviews(t.db(), 1, {.limit = kWrites + 10}, kNow);
        if (!page) done = true;
        ASSERT_TRUE(page) << debug_text(page.error());
        std::int64_t starred = 0;
        for (std::int64_t count : page->stars) starred += count;
        if (page->total != std::ssize(page->rows) || starred != page->total) done = true;
        ASSERT_EQ(page->total, std::ssize(page->rows));
        ASSERT_EQ(starred, page->total);
        ++reads;
      }
    });
  }
  writer.join();
  for (std::thread& reader : readers) reader.join();
  auto last = list_reviews(t.db(), 1, {}, kNow);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->total, kWrites);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace quorvix::db
