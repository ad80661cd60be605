/*
 * Tests what the planner finds due, at which priority and in what order. Most tests set up
 * products, queries and past readings in the database, call plan_jobs through the plan helper and
 * compare the jobs table as text. Others call due_jobs, which returns the list directly, to
 * compare plans made from kept data with plans read wholly from the file. Times are relative to
 * the fixture's clock, now_ and kToday, because due dates turn on day boundaries and on gaps of
 * exact seconds. A test that plans twice clears the queued jobs in between.
 */
#include "engine/planning/planner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/tests/check_fixture.h"

namespace quorvix::engine {
namespace {

class Planner : public testing::CheckFixture {
 protected:
  // Returns how many jobs were planned. On failure it records the error and returns -1, which no
  // expected count equals.
  std::int64_t plan(bool manual = false, std::optional<std::int64_t> product_id = std::nullopt) {
    auto planned = plan_jobs(*engine_, manual, product_id);
    EXPECT_TRUE(planned) << (planned ? "" : fmt_api_error(planned.error()));
    return planned.value_or(-1);
  }

  template <class F>
  void settings(F&& change) {
    // Changes the settings in place under their lock; they hold for the plans that follow in the
    // same test.
    engine_->settings.with([&](Settings& s) { change(s); });
  }

  // A product with nothing but tracked keywords, whose reach was read today.
  std::int64_t keyword_product(std::string kind = "unreleased") {
    return product({.kind = std::move(kind)});
  }
  std::int64_t tracked(std::int64_t product_id, std::string_view keyword,
                       std::string_view country = "us", std::string_view platform = "iphone") {
    const std::int64_t id = query(keyword, country, platform);
    track(product_id, id);
    // Without a reading from today the keyword would also give a reach job, and the counts in the
    // tests would be off.
    reach_read(country, keyword, testing::kToday);
    return id;
  }

  // Reads the jobs in id order, the order in which they were queued, so a comparison checks the
  // order as well as the content.
  std::string jobs_of(std::string_view kind) {
    return text(fmt::format(
        "SELECT group_concat(key||'='||priority, ' ') FROM (SELECT * FROM jobs WHERE kind='{}' "
        "ORDER BY id)",
        kind));
  }
};

// A planned check counts calendar days: an answer from the last second of yesterday is due, one
// from midnight today is not. With ideas_every at 7, an idea's query answered 6 days ago waits and
// one from 7 days ago is due, at priority 3 where the unreleased product gets 1.
TEST_F(Planner, SearchesAreDueByDaysOrAfterTenMinutesByHand) {
  using testing::kDay;
  using testing::kToday;
  const auto p = keyword_product();
  const auto idea = keyword_product("idea");
  const auto yesterday_late = tracked(p, "late");  // yesterday 23:59:59
  const auto today_early = tracked(p, "early");    // today 00:00
  const auto idea_6 = tracked(idea, "six");
  const auto idea_7 = tracked(idea, "seven");
  answered(yesterday_late, kToday * kDay - 1);
  answered(today_early, kToday * kDay);
  answered(idea_6, (kToday - 6) * kDay);
  answered(idea_7, (kToday - 7) * kDay);
  settings([](Settings& s) { s.ideas_every = 7; });

  EXPECT_EQ(plan(), 2);
  EXPECT_EQ(jobs(), fmt::format("search:{}=1 search:{}=3", yesterday_late, idea_7));

  exec("DELETE FROM jobs; DELETE FROM runs;");
  // By hand the limit is ten minutes, not days: an answer 600 seconds old still counts as fresh,
  // one 601 seconds old does not. Both idea queries are due now, even the one from 6 days ago.
  answered(yesterday_late, now_ - 600);
  answered(today_early, now_ - 601);
  EXPECT_EQ(plan(true), 3);  // the idea queries were answered days ago
  EXPECT_EQ(jobs(),
            fmt::format("search:{}=1 search:{}=3 search:{}=3", today_early, idea_6, idea_7));
  EXPECT_EQ(text("SELECT manual FROM runs"), "1");

  exec("DELETE FROM jobs; DELETE FROM runs;");
  // Naming the product lifts its searches to priority 0, ahead of what other plans queue.
  EXPECT_EQ(plan(true, idea), 2);  // scoped to one product, by hand: at once
  EXPECT_EQ(jobs(), fmt::format("search:{}=0 search:{}=0", idea_6, idea_7));
}

// The list of due searches is read before the write, so an answer can land in between. By hand,
// the write must look again and drop a search answered within kManualGapSecs, with the gap itself
// still inside. A planned run keeps the search even when the answer is brand new.
TEST_F(Planner, ASearchAnsweredWhileAPlanByHandIsMadeIsNotQueuedAgain) {
  const auto p = keyword_product();
  const auto word = tracked(p, "word");
  tracked(p, "other");
  struct Case {
    std::string_view name;
    bool manual;
    std::int64_t answered_ago;  // when the answer that lands during the plan was taken
    std::string searches;       // queued, and counted in the run
  } cases[] = {
      {"by hand, just now", true, 0, "1"},
      {"by hand, ten minutes ago", true, kManualGapSecs, "1"},
      {"by hand, before that", true, kManualGapSecs + 1, "2"},
      {"planned", false, 0, "2"},
  };
  for (const Case& c : cases) {
    // Clearing latest makes both queries due again. The trigger has to go because each case
    // creates it anew with its own answer time.
    exec("DELETE FROM jobs; DELETE FROM runs; DELETE FROM latest; DROP TRIGGER IF EXISTS lands;");
    // The answer is recorded after the planner read the check order, as a worker finishing
    // the search would: when the plan's write opens its run.
    exec(
        fmt::format("CREATE TRIGGER lands AFTER INSERT ON runs BEGIN INSERT OR REPLACE INTO latest "
                    "(query_id,at,total,apps,top) VALUES ({},{},0,x'','[]'); END;",
                    word, now_ - c.answered_ago));
    plan(c.manual);
    EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE kind='search'"), c.searches) << c.name;
    // The run's total must match the jobs really queued; if a dropped search were still counted,
    // the run would expect one more job than it has.
    EXPECT_EQ(text("SELECT total FROM runs"), c.searches) << c.name;
  }
}

// Keys compare as text, not as numbers, so search:10 and search:11 come before search:2.
TEST_F(Planner, JobsAreQueuedInByteOrderOfTheirKeys) {
  const auto p = keyword_product();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 11; ++i) ids.push_back(tracked(p, fmt::format("k{}", i)));
  // The expected text below names ids 1, 10, 11 and 2, so it holds only while the fixture numbers
  // queries from 1.
  ASSERT_EQ(ids[9], 10);
  EXPECT_EQ(plan(), 11);
  EXPECT_TRUE(jobs().starts_with("search:1=1 search:10=1 search:11=1 search:2=1")) << jobs();
}

// Query ids of every length, the longest near the top of the range, some below zero, in the
// byte order a sort of the key texts gives, from what plans keep and from the file alike.
TEST_F(Planner, SearchesOfAnyIdsComeInByteOrderOfTheirKeys) {
  const auto p = keyword_product();
  // The fixed seed gives the same ids on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const int digits = 1 + static_cast<int>(random() % 19);
    std::int64_t id = 1;
    // The leading digit stays 1, so even 19 digits remain below 2 * 10^18 and fit in 64 bits. The
    // next line adds ids close to the top of the range.
    for (int d = 1; d < digits; ++d) id = id * 10 + static_cast<std::int64_t>(random() % 10);
    if (i % 7 == 0) id = std::int64_t{9'223'372'036'854'775'807} - static_cast<std::int64_t>(i);
    if (i % 11 == 0) id = -id;  // a minus sign sorts before every digit
    exec(fmt::format("INSERT OR IGNORE INTO keywords (id,text,norm) VALUES ({0},'k{0}','k{0}')",
                     id));
    // Short ids come up more than once, a lone 1 above all. A repeat is skipped so that expected
    // lists each query once.
    if (text(fmt::format("SELECT count(*) FROM queries WHERE id={}", id)) == "1") continue;
    exec(fmt::format(
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES ({0},{0},'us','iphone')", id));
    track(p, id);
    expected.push_back(fmt::format("search:{}", id));
  }
  std::ranges::sort(expected);
  // Both ways of planning must give this order: from data kept between plans, and from the file
  // alone.
  for (const bool kept : {true, false}) {
    auto due = due_jobs(*engine_, false, std::nullopt, kept);
    ASSERT_TRUE(due);
    std::vector<std::string> keys;
    for (const db::NewJob& job : *due) {
      if (job.kind == "search") keys.push_back(job.key);
    }
    EXPECT_EQ(keys, expected) << "kept " << kept;
  }
}

// The keyword "photo" is tracked by two products and also on iPad, yet it gives one job, under the
// iPhone query's id. "video" was last read yesterday and is due; "music" was read a minute ago and
// is not.
TEST_F(Planner, GooglePlayIsSearchedOncePerKeywordAndCountryOnIPhone) {
  const auto play = app("play", "com.acme", "Acme");
  const auto a = product({.play = play});
  const auto b = product({.play = app("play", "com.other", "Other")});
  const auto shared = tracked(a, "photo");
  track(b, shared);
  tracked(a, "photo", "us", "ipad");
  const auto old = tracked(b, "video");
  const auto fresh = tracked(b, "music");
  exec(fmt::format("INSERT INTO play_lists VALUES ({},{},'device',0,'[]')", old,
                   (testing::kToday - 1) * testing::kDay));
  exec(fmt::format("INSERT INTO play_lists VALUES ({},{},'device',0,'[]')", fresh, now_ - 60));

  plan();
  EXPECT_EQ(jobs_of("playsearch"), "");  // "off" by default

  // The same library gives Play searches only once the setting is "own", so the empty result
  // before came from the setting and not from the data.
  settings([](Settings& s) { s.play_ranks = "own"; });
  exec("DELETE FROM jobs;");
  plan();
  EXPECT_EQ(jobs_of("playsearch"), fmt::format("playsearch:{}=2 playsearch:{}=2", shared, old));
}

// Of 250 words, 84 were never read (0, 3, up to 249) and 166 were. The never-read ones go first at
// priority 3 and leave 200 - 84 = 116 places, which the oldest readings fill at priority 4, so 50
// readings wait.
TEST_F(Planner, ReachTakesTwoHundredNeverReadFirstThenTheOldest) {
  using testing::kToday;
  const auto p = product({.kind = "unreleased"});
  std::string sql;
  for (int i = 0; i < 250; ++i) {
    const auto id = query(fmt::format("w{:03}", i));
    track(p, id);
    // Every third never read; the others read once, the higher the number the longer ago.
    if (i % 3 != 0) {
      sql += fmt::format("INSERT INTO reach VALUES ('us','w{:03}',{},1,1);", i, kToday - 1 - i);
    }
  }
  exec(sql);
  settings([](Settings& s) { s.apps_every = 30; });
  plan();
  const std::string reach = jobs_of("reach");
  // The keys contain no spaces here, so the number of jobs is the number of separators plus one.
  EXPECT_EQ(std::count(reach.begin(), reach.end(), ' ') + 1, 200);
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE kind='reach' AND priority=3"), "84");
  // The newest 50 readings wait: w001 to w074, less those never read.
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE kind='reach' AND key<'reach:us:w075'"), "25");
  // w075 is a multiple of three and so never read; the first word queued for an old reading is
  // therefore w076.
  EXPECT_EQ(text("SELECT min(key) FROM jobs WHERE kind='reach' AND priority=4"), "reach:us:w076");
}

// The apps are inserted from key 1319 down to 1000, so the batches come out right only if the
// planner sorts the keys first. 320 keys make batches of 150, 150 and 20, starting at 1000, 1150
// and 1300.
TEST_F(Planner, LookupsGoInSortedBatchesOfOneHundredFifty) {
  const auto p = product({});
  std::string sql;
  for (int i = 0; i < 320; ++i) {
    // last_insert_rowid() links the rival to the app inserted just before it, so nothing may be
    // inserted between these two statements.
    sql += fmt::format(
        "INSERT INTO apps (store,key,name,seen_at) VALUES ('ios','{}','r',0);"
        "INSERT INTO rivals (product_id,name,ios_app,position,created_at) "
        "VALUES ({},'r',last_insert_rowid(),0,0);",
        1319 - i, p);
  }
  exec(sql);
  plan();
  EXPECT_EQ(text("SELECT group_concat(n, ' ') FROM (SELECT json_array_length(payload,'$.keys') n "
                 "FROM jobs WHERE kind='lookup' ORDER BY id)"),
            "150 150 20");
  EXPECT_EQ(text("SELECT group_concat(json_extract(payload,'$.keys[0]'), ' ') FROM (SELECT * "
                 "FROM jobs WHERE kind='lookup' ORDER BY id)"),
            "1000 1150 1300");
  EXPECT_EQ(text("SELECT DISTINCT priority FROM jobs WHERE kind='lookup'"), "1");
}

TEST_F(Planner, OwnAppPagesReviewsAndChartsByCountry) {
  const auto ios = app("ios", "111", "Acme: Photo Editor");
  const auto p = product({.ios = ios, .countries = {"us", "de", "fr"}});
  // "acme" is the brand name taken from the app's own name. Its reach would be read in each
  // country, so today's readings keep those jobs out of the expected list.
  reach_read("us", "acme", testing::kToday);
  reach_read("de", "acme", testing::kToday);
  reach_read("fr", "acme", testing::kToday);
  // Full pages read 3 days ago everywhere; appsEvery 2 makes only the first country due.
  for (const char* country : {"us", "de", "fr"}) {
    // The row holds two times: at is now, while page_at lies three days back, and the page job
    // goes by page_at. The stored category is what leads to the chart jobs.
    exec(fmt::format(
        "INSERT INTO pages (app_id,country,at,page_at,info) VALUES ({},'{}',{},{},'{}')", ios,
        country, now_, now_ - 3 * testing::kDay,
        R"({"store":"ios","key":"111","name":"Acme","developer":"","categories":[{"id":"6008","name":"Photo"}]})"));
  }
  settings([](Settings& s) { s.apps_every = 2; });
  plan();
  EXPECT_EQ(jobs(),
            "chart:free:6008:de=2 chart:free:6008:fr=2 chart:free:6008:us=2 "
            "chart:grossing:6008:de=2 chart:grossing:6008:fr=2 chart:grossing:6008:us=2 "
            "page:111:us=1 reviews:111:de=2 reviews:111:fr=2 reviews:111:us=2");

  exec("DELETE FROM jobs; DELETE FROM runs;");
  // With page_at seven days back, a plan by hand for this product takes the page in all three
  // countries although apps_every is 30. The first country keeps priority 1 and the others get 2.
  exec(fmt::format("UPDATE pages SET page_at={} WHERE app_id={}", now_ - 7 * testing::kDay, ios));
  settings([](Settings& s) { s.apps_every = 30; });
  plan(true, p);
  EXPECT_EQ(jobs_of("page"), "page:111:de=2 page:111:fr=2 page:111:us=1");
}

// The idea and the unreleased product share a rival, which still gives one lookup, one page and
// one reviews job. The paused product adds nothing: neither its own app 111, its rival 333 nor its
// keyword appears. There is no Play search even with play_ranks at "own", since no product here
// has a Play app of its own.
TEST_F(Planner, WhatEachKindOfProductPlans) {
  const auto own = app("ios", "111", "Acme");
  const auto rival_app = app("ios", "222", "Rival");
  const auto rival_play = app("play", "com.rival", "Rival");
  const auto idea = product({.kind = "idea"});
  const auto unreleased = product({.kind = "unreleased"});
  const auto paused = product({.ios = own, .paused = true});
  rival(idea, rival_app);
  rival(unreleased, rival_app, rival_play);
  rival(paused, app("ios", "333", "Other"));
  const auto q_idea = query("idea word");
  const auto q_unreleased = query("plain word");
  const auto q_paused = query("paused word");
  track(idea, q_idea);
  track(unreleased, q_unreleased);
  track(paused, q_paused);
  settings([](Settings& s) { s.play_ranks = "own"; });

  plan();
  const std::string all = jobs();
  // "lookup:us:222:" takes 14 characters, and the 16 after it are the key's batch part. They are
  // copied from the result itself, so this comparison checks the length of that part but not its
  // value.
  EXPECT_EQ(all,
            fmt::format("lookup:us:222:{} page:222:us=2 play:com.rival:us=3 reach:us:idea word=3 "
                        "reach:us:plain word=3 reviews:222:us=3 search:{}=3 search:{}=1",
                        all.substr(14, 16) + "=1", q_idea, q_unreleased))
      << all;
}

// One product owns the app and the other has it as a rival. As a rival's, its page would get
// priority 2 and its reviews 3; as the owner's they get 1 and 2, and the lower number wins.
TEST_F(Planner, TheSamePageFromTwoProductsIsOneJobAtTheLowerPriority) {
  const auto ios = app("ios", "111", "Acme");
  product({.ios = ios});
  const auto other = product({});
  rival(other, ios);
  reach_read("us", "acme", testing::kToday);
  plan();
  EXPECT_EQ(jobs_of("page"), "page:111:us=1");
  EXPECT_EQ(jobs_of("reviews"), "reviews:111:us=2");
}

// Developer 1 takes its product's first country. Developer 2 has no product and developer 3's
// product has no countries, so both fall back on the country in the settings. Number 2 was last
// checked in the final second of yesterday and is due, number 4 at midnight today and is not;
// number 5 belongs to the Play store and is left out.
TEST_F(Planner, DevelopersAreCheckedDailyInTheirProductsFirstCountry) {
  const auto p = product({.countries = {"de", "us"}});
  const auto bare = product({.countries = {}});
  settings([](Settings& s) { s.country = "gb"; });
  exec(fmt::format(
      "INSERT INTO developers (store,id,name,product_id,at,checked_at) VALUES "
      "('ios','1','a',{},0,NULL),('ios','2','b',NULL,0,{}),('ios','3','c',{},0,NULL),"
      "('ios','4','d',NULL,0,{}),('play','5','e',NULL,0,NULL)",
      p, (testing::kToday - 1) * testing::kDay + 86'399, bare, testing::kToday * testing::kDay));
  plan();
  EXPECT_EQ(text("SELECT group_concat(key||'@'||json_extract(payload,'$.country'), ' ') FROM "
                 "(SELECT * FROM jobs WHERE kind='developer' ORDER BY id)"),
            "developer:1@de developer:2@gb developer:3@gb");
  exec("DELETE FROM jobs;");
  // A plan for one product leaves developers out, even developer 1, who belongs to that product
  // and was never checked.
  plan(true, p);
  EXPECT_EQ(jobs_of("developer"), "");
}

// An empty plan opens no run, yet it still wakes the workers and sends "progress", so a caller can
// count on both after each plan that succeeds.
TEST_F(Planner, NothingDueStillWakesAndSendsProgress) {
  const auto p = keyword_product();
  answered(tracked(p, "done"), now_ - 60);
  EXPECT_EQ(plan(), 0);
  EXPECT_EQ(jobs(), "");
  EXPECT_EQ(text("SELECT count(*) FROM runs"), "0");
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});
}

TEST_F(Planner, AFailedReadQueuesNothingAndAnswersTheError) {
  const auto p = keyword_product();
  tracked(p, "word");
  // A missing table stands in for a failed read. Although the search for "word" would be due, the
  // error must stop the whole plan before anything is queued, woken or sent.
  exec("DROP TABLE reach");
  auto planned = plan_jobs(*engine_, false, std::nullopt);
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().kind, ApiErrorKind::Internal);
  EXPECT_EQ(jobs(), "");
  EXPECT_EQ(wakes(), 0u);
  EXPECT_TRUE(events().empty());
}

// A brand name is the part before the colon or dash, in lower case. "ACME - Camera" gives "acme"
// again and is dropped, so the entry marked as the product's own stays and three apps yield two
// names. An unknown product id is NotFound, not an empty list.
TEST_F(Planner, BrandNamesComeFromTheOwnAppThenTheCompetitorsEachOnce) {
  const auto p = product({.ios = app("ios", "1", "Acme: Photo Editor")});
  rival(p, app("ios", "2", "ACME - Camera"));
  rival(p, app("ios", "3", "Snap Studio"));
  auto names = own_app_names(*engine_, p);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[0], (BrandName{"acme", true, std::nullopt}));
  EXPECT_EQ((*names)[1].norm, "snap studio");
  EXPECT_FALSE((*names)[1].own);
  EXPECT_EQ(own_app_names(*engine_, 99).error().kind, ApiErrorKind::NotFound);
}

// What plans keep between them plans as reading everything from the file does, over random
// libraries, answers, reach readings, pauses, due settings and clock moves, also where all
// was just checked and nothing is due, and for a plan repeated with nothing changed.
TEST_F(Planner, KeptAndWarmedPlansEqualPlainOnesOverRandomSteps) {
  std::mt19937 random(45);
  // n must be above zero, since the remainder by zero is undefined; this is why each choice from a
  // list first checks that the list is not empty.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> countries{"us", "gb", "de"};
  const std::vector<std::string> words{"alpha", "beta", "gamma", "delta", "kilo", "zulu"};
  std::vector<std::int64_t> products;
  std::vector<std::int64_t> queries;
  // Puts order, key, priority and payload into one text, so a difference in any of them fails the
  // comparison and shows up in the message.
  auto jobs_text = [](const std::vector<db::NewJob>& jobs) {
    std::string out;
    for (const db::NewJob& job : jobs) {
      out += fmt::format("{}={} {}\n", job.key, job.priority, job.payload.dump());
    }
    return out;
  };
  for (int step = 0; step < 500; ++step) {
    // Draws 0 to 12. Number 7 has no case of its own and reaches the default, which removes
    // tracking.
    switch (pick(13)) {
      case 0:
        if (products.size() < 5) {
          const std::int64_t ios =
              app("ios", fmt::format("{}", 100 + step), fmt::format("{}: App", words[pick(6)]));
          products.push_back(product({.kind = pick(3) == 0 ? "idea" : "app",
                                      .ios = pick(2) == 0 ? std::optional(ios) : std::nullopt,
                                      .countries = {countries[pick(3)]}}));
        }
        break;
      case 1:
      case 2:
        if (!products.empty()) {
          const std::int64_t p = products[pick(static_cast<int>(products.size()))];
          const std::int64_t q = query(words[pick(6)], countries[pick(3)]);
          // The same product and query can be drawn again, hence OR IGNORE. The list then holds
          // the query twice, which only makes it likelier to be picked.
          exec(fmt::format(
              "INSERT OR IGNORE INTO tracked (product_id,query_id,added_at) VALUES ({},{},0)", p,
              q));
          queries.push_back(q);
        }
        break;
      case 3:
      case 8:
      case 9:
        if (!queries.empty()) {
          // Ages run from 0 to 1,200,000 seconds, almost 14 days, so they fall on both sides of
          // each ideas_every value that case 11 can set.
          answered(queries[pick(static_cast<int>(queries.size()))], now_ - pick(4) * 400'000);
        }
        break;
      case 4:
        reach_read(countries[pick(3)], words[pick(6)], now_ / testing::kDay - pick(40));
        break;
      case 5:
        if (!products.empty()) {
          exec(fmt::format("UPDATE products SET paused=NOT paused WHERE id={}",
                           products[pick(static_cast<int>(products.size()))]));
        }
        break;
      case 6:
        // Moves by 0, 50,000 or 100,000 seconds; the largest step is longer than a day and always
        // crosses midnight.
        now_ += pick(3) * 50'000;
        break;
      case 10:  // everything checked just now
        // An answer 700 seconds old is past the ten-minute gap, so a plan by hand may still find
        // it due while one answered at 0 seconds is not.
        for (const std::int64_t q : queries) answered(q, now_ - pick(2) * 700);
        for (const std::string& country : countries) {
          for (const std::string& word : words) reach_read(country, word, now_ / testing::kDay);
        }
        break;
      case 11:
        settings([&](Settings& s) {
          s.apps_every = 1 + pick(3);
          s.ideas_every = 1 + pick(8);
        });
        break;
      case 12:
        // Answers and readings taken before this step may now lie in the future, and both kinds of
        // plan must treat them alike.
        now_ -= pick(3) * 30'000;  // the clock set back
        break;
      default:
        if (!queries.empty()) {
          exec(fmt::format("DELETE FROM tracked WHERE query_id={}",
                           queries[pick(static_cast<int>(queries.size()))]));
        }
        break;
    }
    const bool manual = pick(4) == 0;
    std::optional<std::int64_t> scope;
    if (!products.empty() && pick(4) == 0)
      scope = products[pick(static_cast<int>(products.size()))];
    // As the warming after a start does, at any moment.
    if (pick(5) == 0) {
      ASSERT_TRUE(warm_plans(*engine_)) << "step " << step;
    }
    // Both lists come from the same state, with no change between the calls, so any difference is
    // due to the kept data.
    auto kept = due_jobs(*engine_, manual, scope, true);
    auto plain = due_jobs(*engine_, manual, scope, false);
    ASSERT_TRUE(kept && plain) << "step " << step;
    ASSERT_EQ(jobs_text(*kept), jobs_text(*plain)) << "step " << step;
    // Plans once more with nothing changed, now without scope and not by hand. If the plan just
    // made, perhaps for a single product, had left a narrowed list behind, it would show here.
    auto again = due_jobs(*engine_, false, std::nullopt, true);
    auto again_plain = due_jobs(*engine_, false, std::nullopt, false);
    ASSERT_TRUE(again && again_plain) << "step " << step;
    ASSERT_EQ(jobs_text(*again), jobs_text(*again_plain)) << "step " << step;
  }
}

}  // namespace
}  // namespace quorvix::engine
