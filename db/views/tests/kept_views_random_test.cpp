/*
 * Compares reads that may be answered from kept results with reads that keep nothing, for keyword
 * tables, review listings, keyword moves and the library. Both tests write through t and open a
 * second handle, fresh, on the same data, which drops its caches before it is read for a
 * comparison. Keyword tables are instead held against keyword_table_uncached on the writing
 * handle. The first test makes random writes and compares after each step; the second makes a
 * fixed series of checks and changes. Counters at the end fail a run that compared too little.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/store_review.h"
#include "db/jobs.h"
#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/products.h"
#include "db/library/rivals.h"
#include "db/library/watched.h"
#include "db/observations/reach.h"
#include "db/observations/reviews.h"
#include "db/observations/search_results.h"
#include "db/views/happenings.h"
#include "db/views/keyword_table.h"
#include "db/views/keyword_table_text.h"
#include "db/views/review_list.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// 2024-05-31 at noon UTC.
constexpr std::int64_t kNow = 1'717'156'800;
constexpr std::int64_t kDay = 86'400;
constexpr int kApps = 10;

// The writers a running program uses — products, rivals, countries and keywords added and
// removed, searches queued and answered (finishing their job in the same write), reach
// readings, fetched reviews, apps watched, a clock moving on — in random order; after each,
// every product's keyword table and its kept text, its app's review listing, the keyword
// moves and the library must be what a read that keeps nothing answers.
TEST(KeptViews, AnswerAsFreshReadsAfterEveryWrite) {
  // Made once, outside the rounds, so that the three rounds draw different numbers. The seed
  // governs pick alone: rows chosen with ORDER BY random() come from the database's own generator.
  std::mt19937_64 random(34);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  const std::vector<std::string> words = {"tide", "tides", "moon", "clock", "harbour",
                                          "sea",  "sail",  "wind", "crash", "sync"};
  const std::vector<std::string> countries = {"us", "gb"};
  int compared = 0;
  int texts = 0;
  for (int round = 0; round < 3; ++round) {
    quorvix::testing::TestDb t;
    // This handle never writes here. Changes go through t, so a kept result that missed one shows
    // as a difference between the two handles.
    auto fresh = t.open_again();
    ASSERT_TRUE(fresh);
    std::vector<std::int64_t> apps;
    for (int i = 1; i <= kApps; ++i) {
      core::AppInfo info;
      info.key = fmt::format("{}", 500 + i);
      info.name = fmt::format("App {}", i);
      info.developer = "Maker";
      auto saved = save_apps(t.db(), std::span(&info, 1), kNow);
      ASSERT_TRUE(saved);
      apps.push_back(saved->front().id);
    }
    auto app = [&] { return apps[static_cast<std::size_t>(pick(0, kApps - 1))]; };
    // Empty both when the table has no row and when the read fails; a step that needs the row then
    // does nothing.
    auto any = [&](std::string_view sql) -> std::optional<std::int64_t> {
      auto id = t->read([&](Connection& c) { return c.query_optional<std::int64_t>(sql); });
      return id ? *id : std::nullopt;
    };
    std::int64_t now = kNow;
    for (int step = 0; step < 120; ++step) {
      // Twelve kinds for eleven numbered cases: 11 falls to the default, which moves the clock,
      // and 4 and 5 share a body.
      const std::int64_t kind = pick(0, 11);
      const auto product = any("SELECT id FROM products ORDER BY random() LIMIT 1");
      const auto query = any("SELECT id FROM queries ORDER BY random() LIMIT 1");
      const std::string& country = countries[static_cast<std::size_t>(pick(0, 1))];
      switch (kind) {
        case 0: {
          NewProduct added;
          added.kind = "app";
          added.name = fmt::format("Product {}", step);
          added.ios = app();
          added.countries = {country};
          (void)add_product(t.db(), added, now);  // refused for an app taken already
          break;
        }
        case 1:
          // Deleting on each draw of this kind would remove products as often as case 0 tries to
          // add them, so three draws in four do nothing and the tables have time to fill.
          if (product && pick(0, 3) == 0) (void)delete_product(t.db(), *product, now);
          break;
        case 2:
          if (product) {
            // Hides the counter of the same name inside this block. A word can be drawn twice, so
            // one call may hold duplicates.
            std::vector<std::string> texts;
            for (std::int64_t n = pick(1, 3); n > 0; --n) {
              texts.push_back(words[static_cast<std::size_t>(pick(0, 9))]);
            }
            (void)add_tracked_keywords(t.db(), *product, texts, std::span(&country, 1),
                                       core::Platform::Iphone, "you", now);
          }
          break;
        case 3:
          if (auto tracked = any("SELECT id FROM tracked ORDER BY random() LIMIT 1")) {
            (void)delete_tracked(t.db(), std::span(&*tracked, 1), "you", now);
          }
          break;
        case 4:
        case 5: {  // a search queued, then answered as a check run answers it
          if (!query) break;
          const NewJob job{.kind = std::string(kSearchKind),
                           .key = fmt::format("search:{}", *query),
                           .payload = nlohmann::json::object(),
                           .query_id = *query};
          ASSERT_TRUE(enqueue_jobs(t.db(), std::span(&job, 1), true, now));
          if (kind == 5) break;  // left queued: the row shows it checking
          // The job taken need not be the one just queued: kind 5 leaves jobs behind, and one of
          // those may come first.
          auto taken = take_job(t.db(), core::Source::AppleSearch, now);
          ASSERT_TRUE(taken);
          SearchAnswer answer;
          answer.at = now;
          for (std::int64_t n = pick(0, 6); n > 0; --n) {
            core::AppInfo info;
            // Keys run from 501 to 512 while the saved apps end at 510, so an answer can bring in
            // apps not stored before. A known key usually comes with another name than the saved
            // one.
            info.key = fmt::format("{}", 500 + pick(1, kApps + 2));
            info.name = fmt::format("App {}", pick(1, 99));
            info.developer = "Maker";
            answer.results.push_back(info);
          }
          const auto job_id = *taken ? std::optional((*taken)->id) : std::nullopt;
          // The answer goes to the query of the job taken, so that the job finished in this write
          // is the one answered. The drawn query is used when no job was taken or the job names no
          // query.
          const std::int64_t answered = *taken && (*taken)->query_id ? *(*taken)->query_id : *query;
          (void)record_search_result(t.db(), answered, answer, job_id, now);
          break;
        }
        // About one reading in four holds no measure, so saving nothing over an earlier measure is
        // tried too.
        case 6:
          (void)save_reach(
              t.db(), country, words[static_cast<std::size_t>(pick(0, 9))],
              pick(0, 3) == 0 ? std::nullopt : std::optional(ReachMeasure{pick(1, 6), pick(1, 9)}),
              now);
          break;
        case 7: {
          std::vector<core::StoreReview> fetched;
          for (std::int64_t n = pick(1, 5); n > 0; --n) {
            core::StoreReview r;
            // There are 61 keys for all apps and countries, so later fetches often bring a key
            // again with other text, stars or date, and one fetch can hold the same key twice.
            r.key = fmt::format("r{}", pick(0, 60));
            r.title = words[static_cast<std::size_t>(pick(0, 9))];
            r.body = fmt::format("{} {}", words[static_cast<std::size_t>(pick(0, 9))],
                                 words[static_cast<std::size_t>(pick(0, 9))]);
            r.at = fmt::format("2024-05-{:02}T08:00:00Z", pick(1, 28));
            if (pick(0, 3) != 0) r.version = fmt::format("2.{}", pick(0, 4));
            r.stars = static_cast<std::uint8_t>(pick(1, 5));
            fetched.push_back(std::move(r));
          }
          (void)save_reviews(t.db(), app(), country, fetched, now);
          break;
        }
        case 8: {
          // The start lies up to five days back from the moving clock, so a later step can ask for
          // an earlier or a later day for the same app.
          const std::int64_t watched = app();
          (void)t->write([&](Writer& w) { return watch_app(w, watched, now - pick(0, 5) * kDay); });
          break;
        }
        case 9:
          // Half the draws try to add a rival to this product; the other half delete any rival,
          // which may belong to another product.
          if (product) {
            if (pick(0, 1) == 0) {
              (void)add_rival(t.db(), *product, app(), "you", now);
            } else if (auto rival = any("SELECT id FROM rivals ORDER BY random() LIMIT 1")) {
              (void)delete_rival(t.db(), *rival, "you", now);
            }
          }
          break;
        case 10:
          // The country may be there already when added, or missing when removed. The results are
          // ignored because the comparisons below must hold either way.
          if (product) {
            if (pick(0, 1) == 0) {
              (void)add_product_countries(t.db(), *product, std::span(&country, 1));
            } else {
              (void)remove_product_country(t.db(), *product, country, "you", now);
            }
          }
          break;
        default:
          // Time moves forward by at most a day and an hour, 90,000 seconds, so the day windows
          // shift although no row has changed.
          now += pick(0, 1) * kDay + pick(0, 3600);
          break;
      }

      // Must come after the write and before the first read through fresh, or fresh could answer
      // from an earlier step. Once a step is enough, since the next write comes with the next
      // step.
      fresh->drop_caches();
      auto library = load_library(t.db());
      auto want_library = load_library(*fresh);
      ASSERT_TRUE(library && want_library);
      // The data is random, so a failure further down needs these three numbers to tell which
      // write came before it.
      SCOPED_TRACE(fmt::format("round {} step {} kind {}", round, step, kind));
      ASSERT_EQ(library->products, want_library->products);
      ASSERT_EQ(library->folders, want_library->folders);
      // The last argument changes with the window, so both of its values are tried.
      for (const std::int64_t days : {7, 1}) {
        auto moves = keyword_moves(t.db(), std::nullopt, days, now, days == 7);
        auto want_moves = keyword_moves(*fresh, std::nullopt, days, now, days == 7);
        ASSERT_TRUE(moves && want_moves);
        ASSERT_EQ(*moves, *want_moves);
      }
      // Few moves come of random writes: the test below makes them on purpose.
      for (const Product& p : library->products) {
        auto kept = keyword_table(t.db(), p.id, std::nullopt, core::Platform::Iphone, now);
        auto want = keyword_table_uncached(t.db(), p.id, std::nullopt, core::Platform::Iphone, now);
        ASSERT_TRUE(kept && want);
        ASSERT_EQ(nlohmann::json(*kept).dump(), nlohmann::json(*want).dump());
        // nlohmann::json sorts object keys, so keyword_table_text has to write its keys in sorted
        // order, and its numbers and escapes as dump() does, to match byte for byte.
        ASSERT_EQ(keyword_table_text(*kept), nlohmann::json(*want).dump());
        // The kept text, in each country filter; now and then left unread for a few steps,
        // so that it is written again from a table some changes older.
        for (const std::optional<std::string_view> in :
             {std::optional<std::string_view>(), std::optional<std::string_view>("us")}) {
          // One read in three is skipped, drawn separately for each product and filter.
          if (pick(0, 2) == 0) continue;
          auto text = keyword_table_answer(t.db(), p.id, in, core::Platform::Iphone, now);
          auto shared = shared_keyword_table(t.db(), p.id, in, core::Platform::Iphone, now);
          auto plain = keyword_table_uncached(t.db(), p.id, in, core::Platform::Iphone, now);
          ASSERT_TRUE(text && shared && plain);
          ASSERT_EQ(**text, nlohmann::json(*plain).dump());
          ASSERT_EQ(**shared, *plain);
          ++texts;
        }
        if (!p.ios) continue;
        auto reviews = list_reviews(t.db(), p.ios->id, {}, now);
        auto want_reviews = list_reviews(*fresh, p.ios->id, {}, now);
        ASSERT_TRUE(reviews && want_reviews);
        // ordered_json keeps keys in the order they were inserted, so here the order of the fields
        // is compared as well.
        ASSERT_EQ(nlohmann::ordered_json(*reviews).dump(),
                  nlohmann::ordered_json(*want_reviews).dump());
        ++compared;
      }
    }
  }
  // Three rounds of 120 steps make 360, so this asks for nearly one product with an app per step.
  // Without it, a run whose products were all refused would compare no listing and still pass.
  EXPECT_GT(compared, 300);
  EXPECT_GT(texts, 300);
}

// The kept keyword moves against a read that keeps nothing, after each write that changes
// what they show: a later check, a pause, another watched day, a keyword gone and back.
TEST(KeptViews, KeywordMovesAnswerAsFreshReadsAfterEachChange) {
  quorvix::testing::TestDb t;
  auto fresh = t.open_again();
  ASSERT_TRUE(fresh);
  core::AppInfo own;
  own.key = "901";
  own.name = "Own";
  own.developer = "Maker";
  // Twenty days back, like the product and its keywords, so that the checks below, the oldest ten
  // days back, come after the keywords were tracked.
  auto saved = save_apps(t.db(), std::span(&own, 1), kNow - 20 * kDay);
  ASSERT_TRUE(saved);
  const std::int64_t app = saved->front().id;
  NewProduct added;
  added.kind = "app";
  added.name = "Own";
  added.ios = app;
  added.countries = {"us"};
  auto product = add_product(t.db(), added, kNow - 20 * kDay);
  ASSERT_TRUE(product);
  const std::string us = "us";
  const std::vector<std::string> texts = {"tide", "moon", "sea"};
  auto tracked = add_tracked_keywords(t.db(), *product, texts, std::span(&us, 1),
                                      core::Platform::Iphone, "you", kNow - 20 * kDay);
  ASSERT_TRUE(tracked);
  // Points into tracked, which must stay alive and unchanged while check uses it.
  const std::vector<std::int64_t>* queries = &tracked->queries;
  ASSERT_EQ(queries->size(), 3u);
  // The own app at `place` (none: not in the answer) among others, for each query.
  auto check = [&](std::int64_t at, std::size_t place) {
    for (std::size_t q = 0; q < queries->size(); ++q) {
      SearchAnswer answer;
      answer.at = at;
      for (std::size_t n = 0; n < 12; ++n) {
        core::AppInfo other;
        other.key = fmt::format("{}", 950 + n);
        other.name = fmt::format("Other {}", n);
        other.developer = "Else";
        // With place 2 the own app lands at index 2, 6 and 10 for the three queries. With place 8
        // the indexes are 8, 12 and 2, and as n ends at 11 the second answer lacks it; with 13
        // they are 13, 3 and 7, and the first lacks it. The three checks thus hold a rise, falls,
        // an entry and exits.
        answer.results.push_back(n == (place + q * 4) % 14 ? own : other);
      }
      ASSERT_TRUE(record_search_result(t.db(), (*queries)[q], answer, std::nullopt, at));
    }
  };
  std::size_t moved = 0;
  auto compare = [&](std::string_view after) {
    SCOPED_TRACE(after);
    fresh->drop_caches();
    // Thirty days reach back past all three checks, seven past the last two, and one past the
    // check an hour old.
    for (const std::int64_t days : {7, 1, 30}) {
      for (const std::optional<std::int64_t> of :
           {std::optional<std::int64_t>(), std::optional<std::int64_t>(*product)}) {
        auto kept = keyword_moves(t.db(), of, days, kNow, days != 1);
        // The same question straight after the first: what that call kept may answer it, and must
        // agree with the fresh read too.
        auto again = keyword_moves(t.db(), of, days, kNow, days != 1);
        auto want = keyword_moves(*fresh, of, days, kNow, days != 1);
        ASSERT_TRUE(kept && again && want);
        ASSERT_EQ(*kept, *want);
        ASSERT_EQ(*again, *want);
        moved += kept->size();
      }
    }
  };
  check(kNow - 10 * kDay, 2);
  check(kNow - 3 * kDay, 8);
  compare("two checks");
  // An hour before noon is still the same UTC day as kNow.
  check(kNow - 3600, 13);
  compare("a check today");
  // No check comes between pausing and unpausing, so a change in the lists there can come from the
  // pause alone.
  ASSERT_TRUE(pause_product(t.db(), *product, true));
  compare("paused");
  ASSERT_TRUE(pause_product(t.db(), *product, false));
  compare("unpaused");
  // The new watched day falls between the checks ten and three days back, so part of the history
  // now lies before it.
  ASSERT_TRUE(t->write([&](Writer& w) { return watch_app(w, app, kNow - 5 * kDay); }));
  compare("watched later");
  ASSERT_TRUE(delete_tracked(t.db(), std::span(&tracked->tracked[1], 1), "you", kNow));
  compare("a keyword gone");
  // Six comparisons of six lists each, 36 in all, must hold more than ten moves together; empty
  // lists on both sides would otherwise pass.
  EXPECT_GT(moved, 10u);
}

}  // namespace
}  // namespace quorvix::db
