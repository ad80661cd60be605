/*
 * Fills a database with one product and a repeatable, made-up history for its keywords, for
 * benchmarks that read the keyword table. The constants fix the shape of the data, and the
 * benchmarks use some of them too, so that their reads and new answers fit the rows written here.
 * fill_keyword_table writes everything in one db.write call: first the apps, the product and its
 * tags, then for each keyword its own rows and its days from oldest to newest. It inserts fixed
 * ids, so it expects a database without these rows.
 */
#pragma once

// A product whose keyword table is big: the data of the keyword table benchmarks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/try.h"
#include "db/day.h"
#include "db/db.h"
#include "db/leb128.h"

namespace quorvix::bench::keyword_table_data {

using namespace quorvix::db;

// Noon UTC, in the same week as the popularity_weeks row below, so moving it means changing that
// row too.
constexpr std::int64_t kNow = 1'717'156'800;
constexpr int kDays = 90;
constexpr int kWatched = 20;   // the product's app (1) and 19 rivals
// Pool apps take the ids after the watched ones: 21 to 20,020.
constexpr int kPool = 20'000;  // other apps met in the results
// Must be no less than kTopJson and kDayTop, which both take the start of a list this long.
constexpr int kResults = 200;
constexpr int kTopJson = 50;
constexpr int kDayTop = 10;

// Maps a row id to a made-up store id: app 1 becomes 300,000,001. Answers and id lists must go
// through it to match the key column of apps.
inline std::uint64_t store_id(int app) { return 300'000'000u + static_cast<std::uint64_t>(app); }

// A product with `keywords` keywords in one country checked daily for 90 days, with 200-result
// answers, 20 watched apps, ranks where they stood, reach, tags, popularity and failures.
inline void fill_keyword_table(Db& db, int keywords) {
  const std::int64_t today = day_of(kNow);
  // The fixed seed repeats the same data on each run. All draws share this generator, so one more
  // or one less changes everything drawn after it.
  std::mt19937 rng(7);
  auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; };
  auto filled = db.write([&](Writer& w) -> DbResult<void> {
    for (int a = 1; a <= kWatched + kPool; ++a) {
      QUORVIX_TRY(
          w->execute("INSERT INTO apps (id,store,key,name,developer,icon,category,seen_at) "
                     "VALUES (?1,'ios',?2,?3,'Acme',?4,'Health & Fitness',0)",
                     a, fmt::format("{}", store_id(a)), fmt::format("App number {}", a),
                     fmt::format("https://is1-ssl.mzstatic.com/image/thumb/{}/512x512bb.jpg", a)));
    }
    QUORVIX_TRY(w->exec_script(
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0);"
        "INSERT INTO product_countries VALUES (1,'us',1);"
        "INSERT INTO popularity_weeks VALUES ('us','2024-W22','server',1,0);"));
    // Watched from 200 days back, well before the 90 days of history begin.
    for (int a = 1; a <= kWatched; ++a) {
      QUORVIX_TRY(w->execute("INSERT INTO watched VALUES (?1,?2)", a, today - 200));
    }
    for (int tag = 1; tag <= 10; ++tag) {
      QUORVIX_TRY(w->execute("INSERT INTO tags VALUES (?1,1,?2)", tag, fmt::format("t{}", tag)));
    }

    // Reused for each day; the loop over kResults overwrites every place before the watched apps
    // are put in.
    std::vector<int> list(kResults);
    for (int k = 1; k <= keywords; ++k) {
      const std::string text = fmt::format("keyword number {}", k);
      QUORVIX_TRY(w->execute("INSERT INTO keywords VALUES (?1,?2,?2)", k, text));
      // The keyword, its query and its tracked row share the id k, which lets the benchmarks use 1
      // to `keywords` as query ids.
      QUORVIX_TRY(w->execute("INSERT INTO queries VALUES (?1,?1,'us','iphone')", k));
      QUORVIX_TRY(w->execute(
          "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES (?1,1,?1,0)", k));
      if (k % 3 == 0) {
        // Every third keyword gets one of the ten tags: keyword 3 gets tag 4, keyword 30 gets tag
        // 1.
        QUORVIX_TRY(w->execute("INSERT INTO keyword_tags VALUES (?1,?2)", 1 + k % 10, k));
      }
      if (chance(0.8)) {
        QUORVIX_TRY(w->execute("INSERT INTO popularity VALUES ('us',?1,?2)", text, k % 97));
      }
      if (chance(0.3)) {
        // Thirteen weekly rows going back 84 days, for about three keywords in ten.
        for (int week = 0; week < 13; ++week) {
          QUORVIX_TRY(w->execute("INSERT INTO reach VALUES ('us',?1,?2,?3,?4)", text,
                                 today - 7 * week, 1 + week % 5, 1 + week % 8));
        }
      }

      // Each day's list: the watched apps that stand in it, among apps of the pool.
      for (int d = kDays - 1; d >= 0; --d) {
        const std::int64_t day = today - d;
        // Few apps stand high for many keywords; most turn up rarely.
        for (int i = 0; i < kResults; ++i) {
          // Cubing u crowds the draws towards low ids: u = 0.5 gives 21 + 2,500 = app 2,521, so
          // about half of all places go to the first 2,500 of the 20,000 pool apps.
          const double u = std::uniform_real_distribution<>(0, 1)(rng);
          list[static_cast<std::size_t>(i)] = kWatched + 1 + static_cast<int>(kPool * u * u * u);
        }
        for (int a = 1; a <= kWatched; ++a) {
          // The product's app stands in about 70% of the lists and each rival in 25%, so days
          // without a rank are common.
          if (!chance(a == 1 ? 0.7 : 0.25)) continue;
          const int place = 1 + static_cast<int>(rng() % kResults);
          // Places count from 1 and the list from 0, so place 1 is index 0.
          list[static_cast<std::size_t>(place - 1)] = a;
          QUORVIX_TRY(
              w->execute("INSERT OR REPLACE INTO ranks VALUES (?1,?2,?3,?4)", k, a, day, place));
        }
        // Built after the watched apps are in place, so the stored lists contain them, in order of
        // rank.
        std::vector<std::uint64_t> ids;
        for (int app : list) ids.push_back(store_id(app));
        // The day's check keeps just the first ten ids; the full list goes to result_lists.
        QUORVIX_TRY(w->execute("INSERT INTO checks VALUES (?1,?2,?3,?4,1,?5)", k, day, kResults,
                               40 + k % 30, write_id_list(std::span(ids).first(kDayTop))));
        const Blob all = write_id_list(ids);
        // Only each tenth day back from today keeps its ids, 9 of the 90; the others store the
        // count with an empty blob.
        QUORVIX_TRY(w->execute("INSERT INTO result_lists VALUES (?1,?2,'device',?3,?4)", k,
                               kNow - d * 86400, kResults, d % 10 == 0 ? all : Blob{}));
        // Day 0 comes last in the loop, so each keyword gets one latest row, made from today's
        // list.
        if (d == 0) {
          std::string top = "[";
          for (int i = 0; i < kTopJson; ++i) {
            // Each entry starts with the row id, not the store id. The other two are derived: app
            // 21 gives 1,000 + 777 = 1,777, and the last runs from 3.5 to 4.9, starting over every
            // 15 places.
            top += fmt::format("{}[{},{},{}]", i > 0 ? "," : "", list[static_cast<std::size_t>(i)],
                               1000 + (list[static_cast<std::size_t>(i)] * 37) % 90000,
                               3.5 + (i % 15) / 10.0);
          }
          top += "]";
          QUORVIX_TRY(w->execute("INSERT INTO latest VALUES (?1,?2,'device',?3,?4,?5,?6,?7,?8)", k,
                                 kNow, kResults, all, top, 40 + k % 30, 38.5, 4.0));
        }
      }
      // About one keyword in fifty, some 100 of 5,000.
      if (chance(0.02)) {
        QUORVIX_TRY(w->execute("INSERT INTO failures VALUES (?1,?2,'the store did not answer')", k,
                               kNow + 60));
      }
    }
    return DbResult<void>{};
  });
  // A benchmark over half-filled data would give misleading times, so a failed set-up ends the
  // process.
  if (!filled) {
    fmt::print(stderr, "set-up: {}\n", debug_text(filled.error()));
    std::abort();
  }
}

}  // namespace quorvix::bench::keyword_table_data
