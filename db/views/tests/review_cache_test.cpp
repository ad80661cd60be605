#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/store_review.h"
#include "db/observations/review_topics.h"
#include "db/observations/reviews.h"
#include "db/observations/tests/review_fixture.h"
#include "db/views/review_list.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

std::string page_json(const DbResult<ReviewPage>& page) {
  EXPECT_TRUE(page) << debug_text(page.error());
  return page ? nlohmann::ordered_json(*page).dump() : std::string();
}

// Random fetches saved by this handle and by another one on the file (another process), own
// topics added, changed, renamed and deleted, reviews deleted, restarred (out of range too),
// moved to another app and added or deleted by the thousand, and topics marked and unmarked
// by hand; after each step every app's listing without conditions, at random pages and
// orders, must be byte for byte what a handle that keeps nothing answers, and what the pass
// over the file counts for the same reviews under a condition.
TEST(ReviewFiguresCache, AnswersAsAFreshReadAfterEveryChange) {
  std::mt19937_64 random(34);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const std::vector<std::string> words = {"crash",  "crashes", "ads",    "price", "subscription",
                                          "update", "sync",    "backup", "great", "photo",
                                          "layer",  "colour",  "slow",   "login", "battery"};
  const std::vector<std::pair<std::string, std::string>> own = {
      {"Sync", "sync, backup"}, {"Looks", "colour, photo"}, {"Edit", "layer"}};
  const std::vector<std::string> countries = {"us", "gb", "de"};
  const std::vector<std::string> sorts = {"newest", "highest", "lowest", "oldest"};
  for (int round = 0; round < 3; ++round) {
    quorvix::testing::TestDb t;
    t.exec(testing::kReviewApps);
    auto outside = t.open_again();
    auto fresh = t.open_again();
    ASSERT_TRUE(outside && fresh);
    auto text = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        out += words[static_cast<std::size_t>(pick(0, static_cast<int>(words.size()) - 1))];
      }
      return out;
    };
    auto fetch = [&] {
      std::vector<core::StoreReview> fetched;
      for (std::int64_t i = pick(1, 8); i > 0; --i) {
        core::StoreReview r;
        r.key = fmt::format("k{}", pick(0, 150));  // repeats are skipped
        r.title = text(2);
        r.body = text(static_cast<int>(pick(0, 8)));
        r.at = fmt::format("2023-{:02}-{:02}T{:02}:13:20Z", pick(1, 12), pick(1, 28), pick(0, 23));
        if (pick(0, 4) != 0) r.version = fmt::format("1.{}", pick(0, 15));
        r.stars = static_cast<std::uint8_t>(pick(1, 5));
        fetched.push_back(std::move(r));
      }
      return fetched;
    };
    for (int step = 0; step < 120; ++step) {
      const std::int64_t now = kNow + step * 60;
      const std::int64_t app = pick(1, 3);
      // Most writes by hand touch the reviews of one app, so that the other apps' kept
      // figures are read back after it.
      const std::string of_app = pick(0, 3) == 0 ? "" : fmt::format(" WHERE app_id={}", app);
      const std::string& country = countries[static_cast<std::size_t>(pick(0, 2))];
      switch (pick(0, 15)) {
        case 0:
        case 1:
        case 2:
        case 3:
          ASSERT_TRUE(save_reviews(t.db(), app, country, fetch(), now));
          break;
        case 4:
          ASSERT_TRUE(save_reviews(*outside, app, country, fetch(), now));
          break;
        case 5:
        case 6: {
          const auto& [name, topic_words] = own[static_cast<std::size_t>(pick(0, 2))];
          ASSERT_TRUE(save_own_topic(t.db(), name, pick(0, 1) == 0 ? topic_words : text(1)));
          break;
        }
        case 7: {
          auto id = t->read([](Connection& c) {
            return c.query_optional<std::int64_t>(
                "SELECT id FROM own_topics ORDER BY random() LIMIT 1");
          });
          ASSERT_TRUE(id);
          if (*id) {
            ASSERT_TRUE(delete_own_topic(t.db(), **id));
          }
          break;
        }
        case 8:
          t.exec(
              fmt::format("DELETE FROM reviews WHERE id IN (SELECT id FROM reviews "
                          "WHERE app_id={} ORDER BY random() LIMIT 2)",
                          app));
          break;
        case 9:
          t.exec(
              fmt::format("UPDATE own_topics SET name='Named {}' WHERE id IN (SELECT id FROM "
                          "own_topics ORDER BY random() LIMIT 1)",
                          step));
          break;
        case 10:
          t.exec(
              fmt::format("INSERT OR IGNORE INTO review_topics SELECT id,'{}' FROM reviews{} "
                          "ORDER BY random() LIMIT 3",
                          std::array{"ads", "updates", "ads,updates"}[pick(0, 2)], of_app));
          break;
        case 11:
          t.exec(
              fmt::format("DELETE FROM review_topics WHERE review_id IN (SELECT review_id FROM "
                          "review_topics WHERE review_id IN (SELECT id FROM reviews{}) "
                          "ORDER BY random() LIMIT 2)",
                          of_app));
          break;
        case 13:
          t.exec(
              fmt::format("UPDATE OR IGNORE reviews SET app_id={} WHERE id IN (SELECT id FROM "
                          "reviews WHERE app_id={} ORDER BY random() LIMIT 3)",
                          pick(1, 3), app));
          break;
        case 14:
          // Thousands of reviews at once, added now and then and deleted at the next turn.
          if (t->read([](Connection& c) {
                 return c.query_optional<std::int64_t>(
                     "SELECT 1 FROM reviews WHERE key LIKE 'bulk%' LIMIT 1");
               }).value_or(std::nullopt)) {
            t.exec("DELETE FROM reviews WHERE key LIKE 'bulk%'");
          } else if (pick(0, 3) == 0) {
            t.exec(fmt::format(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2500) "
                "INSERT INTO reviews (app_id,country,key,stars,title,body,version,at,lang,"
                "seen_at) SELECT {0},'us','bulk'||i,1+i%5,'Bulk','sync ads',"
                "CASE WHEN i%4>0 THEN '1.'||(i%20) END,1690000000+i*{1},'en',0 FROM n;"
                "INSERT INTO review_topics SELECT id,'ads' FROM reviews "
                "WHERE key LIKE 'bulk%' AND id%3=0",
                app, pick(1, 900)));
          }
          break;
        default:
          // Out-of-range values too: they share the end slots but count raw in versions.
          t.exec(
              fmt::format("UPDATE reviews SET stars={} WHERE id IN (SELECT id FROM reviews{} "
                          "ORDER BY random() LIMIT 3)",
                          pick(0, 7), of_app));
      }
      for (std::int64_t listed = 1; listed <= 3; ++listed) {
        ReviewFilter filter;
        if (pick(0, 1) == 0) {
          filter.limit = pick(1, 20);
          filter.offset = pick(0, 30);
          filter.sort = sorts[static_cast<std::size_t>(pick(0, 3))];
        }
        fresh->drop_caches();
        const std::string want = page_json(list_reviews(*fresh, listed, filter, now));
        // The same reviews under a condition, counted by the pass over the file.
        ReviewFilter counted = filter;
        counted.newest = 1'000'000;
        ASSERT_EQ(page_json(list_reviews(*fresh, listed, counted, now)), want)
            << "round " << round << " step " << step << " app " << listed;
        for (int again = 0; again < 2; ++again) {
          ASSERT_EQ(page_json(list_reviews(t.db(), listed, filter, now)), want)
              << "round " << round << " step " << step << " app " << listed;
        }
      }
    }
  }
}

// Reads on three threads while this one saves, moves and re-marks reviews: a read that
// raced a write may answer either side of it, but once the writes stop every app's kept
// figures are what a handle that keeps nothing answers.
TEST(ReviewFiguresCache, ReadsOnSeveralThreadsKeepNothingStale) {
  quorvix::testing::TestDb t;
  t.exec(testing::kReviewApps);
  auto fresh = t.open_again();
  ASSERT_TRUE(fresh);
  std::atomic<bool> writing = true;
  std::vector<std::jthread> readers;
  for (std::int64_t first = 1; first <= 3; ++first) {
    readers.emplace_back([&, first] {
      for (std::int64_t app = first; writing; app = app % 3 + 1) {
        auto page = list_reviews(t.db(), app, {}, kNow);
        EXPECT_TRUE(page) << debug_text(page.error());
      }
    });
  }
  for (int step = 0; step < 60; ++step) {
    const std::int64_t app = step % 3 + 1;
    std::vector<core::StoreReview> fetched;
    for (int i = 0; i < 3; ++i) {
      fetched.push_back({.key = fmt::format("k{}-{}", step, i),
                         .title = "Sync lost",
                         .body = step % 2 == 0 ? "ads everywhere" : "backup broke",
                         .at = fmt::format("2023-05-{:02}T10:00:00Z", 1 + (step + i) % 28),
                         .version = fmt::format("2.{}", step % 4),
                         .stars = static_cast<std::uint8_t>(1 + (step + i) % 5)});
    }
    ASSERT_TRUE(save_reviews(t.db(), app, "us", fetched, kNow));
    if (step % 7 == 0) {
      ASSERT_TRUE(save_own_topic(t.db(), "Sync", "sync, backup"));
    }
    if (step % 5 == 0) {
      t.exec(
          fmt::format("UPDATE OR IGNORE reviews SET app_id={} WHERE id IN (SELECT id FROM "
                      "reviews WHERE app_id={} LIMIT 2)",
                      app % 3 + 1, app));
    }
  }
  writing = false;
  readers.clear();
  for (std::int64_t app = 1; app <= 3; ++app) {
    fresh->drop_caches();
    const std::string want = page_json(list_reviews(*fresh, app, {}, kNow));
    EXPECT_EQ(page_json(list_reviews(t.db(), app, {}, kNow)), want) << "app " << app;
  }
}

// A listing with any condition is not answered from the figures of all the app's reviews.
TEST(ReviewFiguresCache, AConditionReadsItsOwnFigures) {
  quorvix::testing::TestDb t;
  t.exec(testing::kReviewApps);
  testing::add_reviews(t, {{.id = 1, .stars = 5, .title = "Great", .at = 1000, .version = "1.0"},
                           {.id = 2, .stars = 1, .title = "Crash", .at = 2000, .version = "1.1"},
                           {.id = 3, .country = "de", .stars = 2, .at = 3000, .lang = "de"}});
  auto all = list_reviews(t.db(), 1, {}, kNow);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->total, 3);
  const std::vector<ReviewFilter> filters = {
      {.country = "de"}, {.stars = {1}},    {.version = "1.0"},
      {.lang = "de"},    {.text = "crash"}, {.newest = 1},
  };
  for (const ReviewFilter& filter : filters) {
    auto page = list_reviews(t.db(), 1, filter, kNow);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, 1) << nlohmann::ordered_json(*page).dump();
  }
}

}  // namespace
}  // namespace quorvix::db
