#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/app_info.h"
#include "core/store_review.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "db/observations/reviews.h"
#include "db/observations/search_results.h"
#include "db/observations/tests/review_fixture.h"
#include "db/views/keyword_table.h"
#include "db/views/review_list.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr int kWrites = 150;

// Runs write(i) for each i on one thread while two threads call read() until the writes
// are done; a few reads come between writes, so that reads also find kept parts. read()
// answers false after a failed check, which ends the run.
void read_beside_writes(const std::function<void(int)>& write, const std::function<bool()>& read) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread writer([&] {
    for (int i = 0; i < kWrites; ++i) {
      for (const int seen = reads.load(); reads.load() < seen + 3 && !done;) {
        std::this_thread::yield();
      }
      write(i);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int n = 0; n < 2; ++n) {
    readers.emplace_back([&] {
      while (!done) {
        if (!read()) done = true;
        ++reads;
      }
    });
  }
  writer.join();
  for (std::thread& reader : readers) reader.join();
}

// One review per write: every listing's kept figures must count exactly the rows it lists,
// also for a read that begins while a write commits or before another read kept figures.
TEST(KeptViewsThreads, ReviewFiguresCountTheRowsTheyList) {
  quorvix::testing::TestDb t;
  t.exec(testing::kReviewApps);
  read_beside_writes(
      [&](int i) {
        core::StoreReview r;
        r.key = fmt::format("k{}", i);
        r.title = "Fine";
        r.at = fmt::format("2023-05-{:02}T10:00:00Z", 1 + i % 28);
        r.stars = static_cast<std::uint8_t>(1 + i % 5);
        EXPECT_TRUE(save_reviews(t.db(), 1, "us", std::span(&r, 1), kNow));
      },
      [&] {
        auto page = list_reviews(t.db(), 1, {.limit = kWrites + 10}, kNow);
        EXPECT_TRUE(page) << debug_text(page.error());
        if (!page) return false;
        std::int64_t starred = 0;
        for (std::int64_t count : page->stars) starred += count;
        EXPECT_EQ(page->total, std::ssize(page->rows));
        EXPECT_EQ(starred, page->total);
        return page->total == std::ssize(page->rows) && starred == page->total;
      });
  auto last = list_reviews(t.db(), 1, {}, kNow);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->total, kWrites);
}

// Answer i goes to keyword i % 5 at kNow + i: in every state of the file the five rows'
// check times are five running seconds, so a table mixing kept rows of one state with rows
// read from another shows a gap or a repeat. A write the table does not show follows each
// answer, so that reads which began before it also meet kept rows of a later state.
TEST(KeptViewsThreads, KeywordTableShowsOneStateOfTheFile) {
  quorvix::testing::TestDb t;
  const std::vector<std::string> texts = {"tide", "moon", "clock", "harbour", "sail"};
  const std::string country = "us";
  NewProduct tides;
  tides.kind = "unreleased";
  tides.name = "Tides";
  auto product = add_product(t.db(), tides, kNow);
  ASSERT_TRUE(product);
  auto added = add_tracked_keywords(t.db(), *product, texts, std::span(&country, 1),
                                    core::Platform::Iphone, "you", kNow);
  ASSERT_TRUE(added);
  std::vector<std::int64_t> queries;
  for (const std::string& text : texts) {
    auto id = query_id_for(t.db(), text, country, core::Platform::Iphone);
    ASSERT_TRUE(id);
    queries.push_back(*id);
  }
  auto answer = [&](int i) {
    SearchAnswer a;
    a.at = kNow + i;
    core::AppInfo info;
    info.key = fmt::format("{}", 700 + i % 7);
    info.name = "App";
    info.developer = "Maker";
    a.results.push_back(info);
    EXPECT_TRUE(record_search_result(t.db(), queries[static_cast<std::size_t>(i % 5)], a,
                                     std::nullopt, a.at));
  };
  for (int i = 0; i < 5; ++i) answer(i);
  read_beside_writes(
      [&](int i) {
        answer(i + 5);
        t.exec(fmt::format("INSERT OR REPLACE INTO settings VALUES ('seen', '{}')", i));
      },
      [&] {
        auto table =
            keyword_table(t.db(), *product, std::nullopt, core::Platform::Iphone, kNow + kWrites);
        EXPECT_TRUE(table) << debug_text(table.error());
        if (!table) return false;
        std::set<std::int64_t> times;
        for (const KeywordRow& row : table->rows) {
          if (row.checked_at) times.insert(*row.checked_at);
        }
        const bool running = times.size() == 5 && *times.rbegin() - *times.begin() == 4;
        EXPECT_TRUE(running) << fmt::format("{}", fmt::join(times, ","));
        return running;
      });
}

}  // namespace
}  // namespace quorvix::db
