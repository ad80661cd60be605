/*
 * Holds the kept form of the keyword table to the form read anew. One test makes random changes
 * and, after each, compares keyword_table and its text with keyword_table_uncached for the same
 * product, country and clock. It needs no expected values: both sides read the same database, so a
 * change that fails or touches no row is still a valid step. The other test keeps some of the
 * texts handed out by keyword_table_answer and looks at them again after further changes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/try.h"
#include "db/day.h"
#include "db/observations/search_results.h"
#include "db/views/keyword_table.h"
#include "db/views/keyword_table_text.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// 2024-05-31 at noon UTC.
constexpr std::int64_t kNow = 1'717'156'800;
constexpr std::int64_t kDay = 86'400;
constexpr int kApps = 12;
constexpr int kQueries = 16;

// Random writes of everything the keyword table shows of checks, ranks, last answers, apps,
// reach and the tracked rows with their keywords, tags, jobs, translations and popularity —
// recorded answers, hand-written rows, watches, thinning, deletes, writes by another handle
// on the file, a clock moving both ways — and after each, the table of both
// products, in all countries and in one, must equal a read that keeps nothing.
TEST(KeywordTableCache, AnswersAsAFreshReadAfterEveryChange) {
  // The seed is fixed so that a failing step comes back on the next run of the same build. Another
  // compiler may give another sequence, since the language does not lay down the order in which
  // the arguments of one call draw their numbers, nor the algorithm of uniform_int_distribution.
  std::mt19937_64 random(34);
  auto pick = [&](std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(random);
  };
  int compared = 0;
  for (int round = 0; round < 3; ++round) {
    quorvix::testing::TestDb t;
    // A second handle on the same file plays the other process: its writes do not pass through t's
    // own handle, so kept rows must learn of them some other way. Declared after t, it is
    // destroyed first.
    auto opened = Db::open(t->path());
    ASSERT_TRUE(opened);
    std::unique_ptr<Db> outside = std::move(*opened);

    std::string sql;
    for (int id = 1; id <= kApps; ++id) {
      sql += fmt::format(
          "INSERT INTO apps (id,store,key,name,seen_at) VALUES "
          "({0},'ios','{1}','App {0}',0);",
          id, 100 + id);
    }
    sql +=
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0),"
        "(2,'app','Tides',2,0);";
    // Keyword, query and product 1's tracked row share the number q, while product 2's rows are
    // 100 + q for even q, so 102 to 116. Every third query is in gb, which gives the country
    // filter 5 of the 16.
    for (int q = 1; q <= kQueries; ++q) {
      sql += fmt::format(
          "INSERT INTO keywords VALUES ({0},'word {0}','word {0}');"
          "INSERT INTO queries VALUES ({0},{0},'{1}','iphone');"
          "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) VALUES "
          "({0},1,{0},'',0,'you');",
          q, q % 3 == 0 ? "gb" : "us");
      // Product 2 tracks every other query as well, with its own app.
      if (q % 2 == 0) {
        sql += fmt::format(
            "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) VALUES "
            "({},2,{},'',0,'you');",
            100 + q, q);
      }
    }
    t.exec(sql);

    std::int64_t now = kNow;
    // Captures now by reference, so the days follow the clock when a step moves it.
    auto day_at = [&](std::int64_t days_back) { return day_of(now) - days_back; };
    auto query = [&] { return pick(1, kQueries + 1); };  // sometimes one that is gone
    // App ids reach 14 while apps has rows up to 12, so some entries name an app without a record.
    // Up to seven entries are written, more than the five a table row shows.
    auto top_json = [&] {
      std::vector<std::string> entries;
      for (std::int64_t n = pick(0, 7); n > 0; --n) {
        entries.push_back(fmt::format("[{},{},null]", pick(1, kApps + 2), pick(0, 900)));
      }
      return fmt::format("[{}]", fmt::join(entries, ","));
    };
    for (int step = 0; step < 250; ++step) {
      const std::int64_t kind = pick(0, 14);
      std::string change;
      switch (kind) {
        case 0:
        case 1: {  // a recorded answer, with its check, ranks and last answer
          SearchAnswer answer;
          // Forty days back reaches beyond the 30 days of a row's line, so changes fall inside the
          // window, outside it and on its edge.
          answer.at = now - pick(0, 40) * kDay;
          for (std::int64_t n = pick(0, 8); n > 0; --n) {
            core::AppInfo app;
            app.key = fmt::format("{}", 100 + pick(1, kApps));
            app.name = fmt::format("App {}", pick(1, 99));
            app.developer = "Maker";
            answer.results.push_back(app);
          }
          (void)record_search_result(t.db(), query(), answer, std::nullopt, answer.at);
          break;
        }
        case 2:
          change = fmt::format("INSERT OR REPLACE INTO checks VALUES ({},{},{},NULL,1,x'')",
                               query(), day_at(pick(0, 40)), pick(1, 200));
          break;
        case 3:
          // Apps 1 to 3 are also the ones a product can be pointed at below, so a stored rank can
          // come into view or vanish without being written again.
          change = fmt::format("INSERT OR REPLACE INTO ranks VALUES ({},{},{},{})", query(),
                               pick(1, 3), day_at(pick(0, 40)), pick(0, 50));
          break;
        case 4:
          change =
              fmt::format("INSERT OR REPLACE INTO latest VALUES ({},{},'{}',{},x'','{}',{})",
                          query(), now - pick(0, 40) * kDay, pick(0, 1) ? "device" : "shared",
                          pick(1, 200), top_json(), pick(0, 1) ? "NULL,NULL,NULL" : "40,0.5,0.25");
          break;
        case 5:  // watching an app from a day, or no longer
          change = pick(0, 2) == 0 ? fmt::format("DELETE FROM watched WHERE app_id={}", pick(1, 3))
                                   : fmt::format("INSERT OR REPLACE INTO watched VALUES ({},{})",
                                                 pick(1, 3), day_at(pick(0, 40)));
          break;
        case 6:
          change = fmt::format("INSERT OR REPLACE INTO reach VALUES ('{}','word {}',{},{},{})",
                               pick(0, 2) ? "us" : "gb", query(), day_at(pick(0, 40)), pick(1, 6),
                               pick(1, 9));
          break;
        case 7: {  // thinning old days
          // Only checks and ranks are thinned. The last answer stays, so a row can have one whose
          // check and rank are gone.
          const std::int64_t before = day_at(pick(5, 40));
          change = fmt::format("DELETE FROM checks WHERE day<{0};DELETE FROM ranks WHERE day<{0}",
                               before);
          break;
        }
        case 8:  // deleting a query, or one product's keyword
          change = pick(0, 1) ? fmt::format("DELETE FROM queries WHERE id={}", pick(1, kQueries))
                              : fmt::format("DELETE FROM tracked WHERE id={}", pick(1, 116));
          break;
        case 9:
          change = fmt::format("UPDATE apps SET name='Renamed {}' WHERE id={}", pick(1, 99),
                               pick(1, kApps));
          break;
        case 10:
          change = pick(0, 1) ? fmt::format("INSERT OR REPLACE INTO failures VALUES ({},{},'x')",
                                            query(), now - pick(0, 40) * kDay)
                              : fmt::format("DELETE FROM failures WHERE query_id={}", query());
          break;
        case 11: {  // another process writes a check and a rank
          const std::int64_t q = query();
          const std::int64_t day = day_at(pick(0, 40));
          auto wrote = outside->write([&](Writer& w) -> DbResult<void> {
            QUORVIX_TRY(
                w->execute("INSERT OR REPLACE INTO checks VALUES (?1,?2,90,NULL,1,x'')", q, day));
            return w->execute("INSERT OR REPLACE INTO ranks VALUES (?1,1,?2,?3)", q, day,
                              pick(1, 40));
          });
          (void)wrote;  // fails for a deleted query
          break;
        }
        case 12:  // the clock moves on, or goes back
          // The 30 days shown move with now although nothing in the database changes, so kept rows
          // have to depend on the day asked for as well. A draw of 0 leaves the clock alone.
          now += pick(-2, 3) * kDay;
          break;
        case 13: {  // what a row shows beside its query: the keyword, tags, jobs, popularity
          const std::int64_t q = query();
          const bool put = pick(0, 2) != 0;
          const char* country = pick(0, 1) ? "us" : "gb";
          switch (pick(0, 8)) {
            case 0:
              change = fmt::format("UPDATE tracked SET note='note {}',added_by='{}' WHERE id={}",
                                   pick(1, 9), put ? "you" : "import", pick(1, 116));
              break;
            case 1:  // tracked again after a delete
              // Row q belongs to product 1, so the rows of product 2 do not return once deleted.
              // OR IGNORE leaves a row that is still there as it is.
              change = fmt::format(
                  "INSERT OR IGNORE INTO tracked (id,product_id,query_id,note,added_at,added_by) "
                  "VALUES ({0},1,{0},'',0,'you')",
                  q);
              break;
            case 2:
              // Only the shown text changes. The lower-case form in the third column stays, and
              // popularity and reach are stored under that form.
              change =
                  fmt::format("UPDATE keywords SET text='Word {}' WHERE id={}", pick(1, 99), q);
              break;
            case 3:
              change =
                  put ? fmt::format("INSERT OR REPLACE INTO popularity VALUES ('{}','word {}',{})",
                                    country, q, pick(5, 90))
                      : fmt::format("DELETE FROM popularity WHERE norm='word {}'", q);
              break;
            case 4:
              // The 0 or 1 says whether the country is covered, so it moves keywords without a
              // popularity value between "not covered" and "none".
              change = fmt::format(
                  "INSERT OR REPLACE INTO popularity_weeks VALUES ('{}',NULL,'file',{},0)", country,
                  pick(0, 1));
              break;
            case 5:
              change = put ? fmt::format(
                                 "INSERT OR REPLACE INTO jobs (kind,key,source,payload,priority,"
                                 "created_at,query_id) VALUES ('search','q{0}','device','{{}}',1,0,"
                                 "{0})",
                                 q)
                           : fmt::format("DELETE FROM jobs WHERE query_id={}", q);
              break;
            case 6:
              change = put ? fmt::format(
                                 "INSERT OR REPLACE INTO translations VALUES ({},'en','Meaning {}',"
                                 "'you')",
                                 q, pick(1, 9))
                           : fmt::format("DELETE FROM translations WHERE keyword_id={}", q);
              break;
            case 7:
              change = put ? fmt::format(
                                 "INSERT OR IGNORE INTO tags (id,product_id,name) VALUES "
                                 "({0},{1},'tag {2}')",
                                 pick(1, 4), pick(1, 2), pick(1, 6))
                           : fmt::format("DELETE FROM tags WHERE id={}", pick(1, 4));
              break;
            default:
              change = put ? fmt::format("INSERT OR IGNORE INTO keyword_tags VALUES ({},{})",
                                         pick(1, 4), q)
                           : fmt::format("DELETE FROM keyword_tags WHERE keyword_id={}", q);
              break;
          }
          break;
        }
        default:
          // Another app for the product can change the rank, line and change of all its rows at
          // once, though no check or rank is written. Both products may end up with the same app.
          change =
              fmt::format("UPDATE products SET ios_app={} WHERE id={}", pick(1, 3), pick(1, 2));
          break;
      }
      // Empty for the kinds that have already written for themselves or only moved the clock. The
      // result is ignored because a change may name a query that was deleted earlier.
      if (!change.empty()) {
        (void)t->write([&](Writer& w) { return w->exec_script(change); });
      }

      for (std::int64_t product : {1, 2}) {
        for (std::optional<std::string_view> country :
             {std::optional<std::string_view>(), std::optional<std::string_view>("gb")}) {
          SCOPED_TRACE(fmt::format("round {} step {} kind {} product {} {}", round, step, kind,
                                   product, country.value_or("all")));
          auto fresh =
              keyword_table_uncached(t.db(), product, country, core::Platform::Iphone, now);
          auto kept = keyword_table(t.db(), product, country, core::Platform::Iphone, now);
          ASSERT_TRUE(fresh) << debug_text(fresh.error());
          ASSERT_TRUE(kept) << debug_text(kept.error());
          // A difference between the JSON texts can be read in the failure message. The comparison
          // of the values at the end would also catch one that the JSON form does not show.
          ASSERT_EQ(nlohmann::json(*kept).dump(), nlohmann::json(*fresh).dump());
          // The answer's text, written from the kept rows, as the fresh value writes it.
          ASSERT_EQ(keyword_table_text(*kept), nlohmann::json(*fresh).dump());
          ASSERT_EQ(*kept, *fresh);
          ++compared;
        }
      }
    }
  }
  // Three rounds of 250 steps, each with two products and two country filters, make 3000. The
  // count would fall short if a loop ended early.
  EXPECT_EQ(compared, 3 * 250 * 4);
}

// The text of the table is written again after each change, into the buffers of the text
// before the last once no answer holds that any more: a text an answer holds never changes.
TEST(KeywordTableCache, NeverWritesIntoATextAnAnswerHolds) {
  quorvix::testing::TestDb t;
  std::string sql =
      "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','101','App 1',0);"
      "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0);";
  for (int q = 1; q <= 4; ++q) {
    sql += fmt::format(
        "INSERT INTO keywords VALUES ({0},'word {0}','word {0}');"
        "INSERT INTO queries VALUES ({0},{0},'us','iphone');"
        "INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by) VALUES "
        "({0},1,{0},'',0,'you');",
        q);
  }
  t.exec(sql);
  std::vector<std::pair<std::shared_ptr<const std::string>, std::string>> held;
  for (int change = 0; change < 6; ++change) {
    // Each note is new, so no two of these answers have the same text, and a held buffer that was
    // written into again would no longer match its copy.
    t.exec(fmt::format("UPDATE tracked SET note='note {}' WHERE id={}", change, change % 4 + 1));
    auto text = keyword_table_answer(t.db(), 1, std::nullopt, core::Platform::Iphone, kNow);
    ASSERT_TRUE(text);
    // Every other answer is let go at once, so that its buffers may be taken again.
    if (change % 2 == 0) held.emplace_back(*text, **text);
  }
  for (const auto& [text, as_answered] : held) EXPECT_EQ(*text, as_answered);
  // Nothing was written since the last change, so this answer may come from what is kept, and must
  // still equal a fresh read.
  auto last = keyword_table_answer(t.db(), 1, std::nullopt, core::Platform::Iphone, kNow);
  auto plain = keyword_table_uncached(t.db(), 1, std::nullopt, core::Platform::Iphone, kNow);
  ASSERT_TRUE(last && plain);
  EXPECT_EQ(**last, nlohmann::json(*plain).dump());
}

}  // namespace
}  // namespace quorvix::db
