/*
 * Covers compare, which puts one keyword side by side in several countries, and play.ranks, which
 * reads stored Google Play answers for a product's keywords. The tests store answers and failures
 * at times measured back from kNow, call the method, then compare its rows with the queued jobs
 * and events. CompareMethods holds the shared helpers; PlayRanks builds on it with saved apps, a
 * product and its tracked keywords.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app_info.h"
#include "core/countries.h"
#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "db/observations/play_answers.h"
#include "db/observations/search_results.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/settings/settings.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class CompareMethods : public ApiTest {
 protected:
  // Gives the id of a query even when no product tracks the text, so a test can store answers
  // before it calls compare. After a failure it returns 0 and the test runs on.
  std::int64_t query(std::string_view text, std::string_view country) {
    auto id = db::query_id_for(db(), text, country, core::Platform::Iphone);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }

  // The same time serves as the time of the answer and of its recording. ASSERT_TRUE leaves just
  // this helper, so the calling test continues after a failure.
  void answer_at(std::int64_t query_id, std::int64_t at) {
    db::SearchAnswer a;
    a.ids = {100, 200};
    a.at = at;
    ASSERT_TRUE(db::record_search_result(db(), query_id, a, std::nullopt, at));
  }

  // The queued search jobs as "key run_id".
  std::vector<std::string> queued() {
    // There is no filter on the kind of job, so an unexpected job of another kind would show up in
    // the exact comparisons. Without ifnull, a job with no run would turn into NULL and
    // group_concat would drop it.
    auto text = db().read([](db::Connection& c) {
      return c.query_one<std::optional<std::string>>(
          "SELECT group_concat(key || ' ' || ifnull(run_id, 'none'), ',') FROM "
          "(SELECT key, run_id FROM jobs ORDER BY key)");
    });
    EXPECT_TRUE(text);
    std::vector<std::string> out;
    if (!text || !*text) return out;
    std::string all = **text;
    // Splits at the commas. For "search:3 none,search:5 none" the comma is at 13, so the first
    // piece is 13 characters long and the next starts at 14. At the last piece comma is npos, and
    // substr cuts the huge length at the end of the text.
    for (std::size_t start = 0;;) {
      std::size_t comma = all.find(',', start);
      out.push_back(all.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  }

  // Answers the first n codes, at most the fifteen listed. The order matters to the tests: "de" is
  // at index 2 and "at" at index 11, the twelfth.
  static std::vector<std::string> codes(std::size_t n) {
    std::vector<std::string> out;
    for (const char* code : {"us", "gb", "de", "fr", "it", "es", "nl", "se", "no", "dk", "fi", "at",
                             "ch", "be", "ie"}) {
      if (out.size() == n) break;
      out.emplace_back(code);
    }
    return out;
  }
};

TEST_F(CompareMethods, LooksAtTwelveEntriesAndSkipsUnknownCodes) {
  std::vector<std::string> fifteen = codes(15);
  ASSERT_EQ(fifteen.size(), 15u);
  json rows = ok("compare", {{"text", "habit"}, {"countries", fifteen}});
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[11]["country"], "at");
  EXPECT_EQ(queued().size(), 12u);

  fifteen[2] = "xx";  // still counts toward the twelve
  rows = ok("compare", {{"text", "habit"}, {"countries", fifteen}});
  // The list is cut to twelve before unknown codes are dropped. Otherwise "ch" would move up as a
  // twelfth row after "at".
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[2]["country"], "fr");
  EXPECT_EQ(rows[10]["country"], "at");

  // Without a known country the text is never looked at.
  EXPECT_EQ(ok("compare", {{"text", ""}, {"countries", {"xx"}}}), json::array());
  // The same empty text is refused as soon as one country is known.
  auto bad = call("compare", {{"text", ""}, {"countries", {"us"}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "A keyword has 1 to 100 characters.");
}

TEST_F(CompareMethods, SearchesAgainFromADayAndOneSecond) {
  const std::int64_t fresh = query("habit", "us");
  const std::int64_t old = query("habit", "gb");
  // 86'400 seconds is exactly one day and still counts as fresh; one second more makes the query
  // due again.
  answer_at(fresh, kNow - 86'400);
  answer_at(old, kNow - 86'401);
  clear_events();

  json rows = ok("compare", {{"text", "habit"}, {"countries", {"us", "gb", "de"}}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["queryId"], fresh);
  EXPECT_EQ(rows[0]["waiting"], false);
  EXPECT_EQ(rows[0]["detail"]["checkedAt"], kNow - 86'400);
  EXPECT_EQ(rows[0]["detail"]["countries"], json::array());
  // "habit" is tracked by no product here, so the detail has an answer but no tracked id.
  EXPECT_TRUE(rows[0]["detail"]["trackedId"].is_null());
  EXPECT_EQ(rows[1]["waiting"], true);
  EXPECT_EQ(rows[1]["detail"]["checkedAt"], kNow - 86'401);  // the old answer still shows
  EXPECT_EQ(rows[2]["waiting"], true);
  EXPECT_TRUE(rows[2]["detail"].is_null());

  // Queued outside any check run, at once.
  const std::int64_t de = rows[2]["queryId"];
  std::vector<std::string> expected = {fmt::format("search:{} none", de),
                                       fmt::format("search:{} none", old)};
  // queued sorts the keys as text, where "search:10" comes before "search:9", so the expected
  // lines need a text sort, not the order of the ids.
  std::ranges::sort(expected);
  EXPECT_EQ(queued(), expected);
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});

  // Nothing to queue: no event.
  clear_events();
  ok("compare", {{"text", "habit"}, {"countries", {"us"}}});
  EXPECT_TRUE(event_types().empty());
}

TEST_F(CompareMethods, OneQueryAndOneJobForACodeInAnyCase) {
  json rows = ok("compare", {{"text", "habit"}, {"countries", {"US", "us"}}, {"platform", "ipad"}});
  ASSERT_EQ(rows.size(), 2u);
  // The rows repeat the code as it was sent, while the stored query uses lower case. That is why
  // two rows share one query id and one job.
  EXPECT_EQ(rows[0]["country"], "US");
  EXPECT_EQ(rows[1]["country"], "us");
  EXPECT_EQ(rows[0]["queryId"], rows[1]["queryId"]);
  EXPECT_EQ(queued().size(), 1u);
  auto info = db::query_info(db(), rows[0]["queryId"].get<std::int64_t>());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->country, "us");
  EXPECT_EQ(info->platform, core::Platform::Ipad);
}

// Unlike compare, which is silent when it has nothing to queue, check.queries sends progress even
// for an empty list.
TEST_F(CompareMethods, QueueingNoQueriesStillTellsProgress) {
  EXPECT_TRUE(ok("check.queries", {{"ids", json::array()}}).is_null());
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});
  EXPECT_TRUE(queued().empty());
}

// Adds one app name saved in both stores, a product tied to the Play one, three iPhone keywords
// and one iPad keyword. The iPad keyword is there to prove that play.ranks leaves it out.
class PlayRanks : public CompareMethods {
 protected:
  void SetUp() override {
    CompareMethods::SetUp();
    core::AppInfo info;
    info.store = core::StoreKind::Play;
    info.key = "com.habits";
    info.name = "Habits";
    info.developer = "Acme";
    // The vector holds a copy, so changing info afterwards makes the second, App Store entry
    // without touching the Play entry.
    std::vector<core::AppInfo> infos = {info};
    info.store = core::StoreKind::Ios;
    info.key = "100";
    infos.push_back(info);
    auto saved = db::save_apps(db(), infos, kNow);
    ASSERT_TRUE(saved);
    // The saved apps come back in the order of infos: Play first, then App Store.
    play_ = saved->at(0).id;
    ios_ = saved->at(1).id;
    auto id =
        db::add_product(db(), db::NewProduct{"app", "Habits", "", "", {}, play_, {"us"}}, kNow);
    ASSERT_TRUE(id);
    product_ = *id;
    std::vector<std::string> texts = {"habit", "streak", "sleep"};
    std::vector<std::string> us = {"us"};
    ASSERT_TRUE(
        db::add_tracked_keywords(db(), product_, texts, us, core::Platform::Iphone, "you", kNow));
    std::vector<std::string> ipad = {"ipad only"};
    ASSERT_TRUE(
        db::add_tracked_keywords(db(), product_, ipad, us, core::Platform::Ipad, "you", kNow));
  }

  // The order of the packages is the ranking: the first one has rank 1.
  void play_answer(std::int64_t query_id, std::int64_t at, std::vector<std::string> packages) {
    std::vector<db::PlayHit> hits;
    for (std::string& p : packages) hits.push_back({std::move(p), "App", "Dev", std::nullopt});
    ASSERT_TRUE(db::record_play_search(db(), query_id, at, "device", hits));
  }

  std::int64_t play_ = 0;
  std::int64_t ios_ = 0;
  std::int64_t product_ = 0;
};

TEST_F(PlayRanks, BeforeAndFailureTimes) {
  const std::int64_t habit = query("habit", "us");
  const std::int64_t streak = query("streak", "us");
  const std::int64_t sleep = query("sleep", "us");
  // Two answers: "before" from the older one.
  play_answer(habit, kNow - 200, {"com.other", "com.habits"});
  // The newest answer has the app first of one hit, so rank and total are 1. The older one has it
  // second, which gives "before" 2.
  play_answer(habit, kNow - 100, {"com.habits"});
  // One answer with a failure at the same time; a failure after it shows too.
  play_answer(streak, kNow - 100, {"com.other"});
  ASSERT_TRUE(db::record_play_failure(db(), streak, "The store did not answer.", kNow - 100));
  // A failure older than the newest answer is over.
  play_answer(sleep, kNow - 100, {"com.habits"});
  auto older = db().write([&](db::Writer& w) {
    // One second older than the answer at kNow - 100 is enough to hide this failure, while the
    // "streak" failure at the same second as its answer still shows.
    return w->execute("INSERT INTO play_failures VALUES (?1,?2,'Old failure')", sleep, kNow - 101);
  });
  ASSERT_TRUE(older);

  json answer = ok("play.ranks", {{"product", product_}, {"country", "US"}});
  EXPECT_EQ(answer["on"], false);
  // Rows follow the order in which the keywords were tracked, habit, streak, sleep, and not the
  // alphabet. The indexes below rely on it.
  ASSERT_EQ(answer["rows"].size(), 3u) << answer.dump();  // the iPad keyword has no row
  EXPECT_EQ(answer["rows"][0], json({{"queryId", habit},
                                     {"rank", 1},
                                     {"total", 1},
                                     {"at", kNow - 100},
                                     {"before", 2},
                                     {"failure", nullptr}}));
  // The one answer for "streak" lacks com.habits, so there is no rank, and with no older answer
  // there is no "before" either.
  EXPECT_TRUE(answer["rows"][1]["rank"].is_null());
  EXPECT_TRUE(answer["rows"][1]["before"].is_null());
  EXPECT_EQ(answer["rows"][1]["failure"], "The store did not answer.");
  EXPECT_EQ(answer["rows"][2]["rank"], 1);
  EXPECT_TRUE(answer["rows"][2]["failure"].is_null());

  ASSERT_TRUE(db::record_play_failure(db(), sleep, "Later failure", kNow - 50));
  EXPECT_EQ(ok("play.ranks", {{"product", product_}, {"country", "us"}})["rows"][2]["failure"],
            "Later failure");

  // An App Store app never matches a package name.
  json ios = ok("play.ranks", {{"product", product_}, {"country", "us"}, {"app", ios_}});
  for (const json& row : ios["rows"]) {
    EXPECT_TRUE(row["rank"].is_null());
    EXPECT_TRUE(row["before"].is_null());
  }
}

TEST_F(PlayRanks, ErrorsAndTheSetting) {
  // The first case lacks a country as well, which shows that the product is looked up before the
  // country is read. An unknown app id is NOT_FOUND, but an app that is not a number fails
  // validation.
  struct Case {
    json args;
    std::string code;
  } cases[] = {
      {{{"product", 999}}, "NOT_FOUND"},  // before the missing country
      {{{"product", product_}}, "VALIDATION_FAILED"},
      {{{"product", product_}, {"country", "us"}, {"app", 999}}, "NOT_FOUND"},
      {{{"product", product_}, {"country", "us"}, {"app", "x"}}, "VALIDATION_FAILED"},
  };
  for (const Case& c : cases) {
    auto answer = call("play.ranks", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error().code(), c.code) << c.args.dump();
  }

  engine().settings.with([](Settings& s) { s.play_ranks = "own"; });
  auto other = db::add_product(db(), db::NewProduct{"app", "Other", "", "", {}, {}, {"us"}}, kNow);
  ASSERT_TRUE(other);
  // "on" reports the setting even though this product has no app and no keywords, and so no rows.
  EXPECT_EQ(ok("play.ranks", {{"product", *other}, {"country", "us"}}),
            json({{"on", true}, {"rows", json::array()}}));
}

}  // namespace
}  // namespace quorvix::engine::api
