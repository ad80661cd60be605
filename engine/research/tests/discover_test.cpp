/*
 * Checks how one "discover" call proposes keywords for a product by merging checked search
 * results, pool keywords, stored suggestions and words from app names into rows. The fixture's
 * helpers seed the database and the fake server relative to now_; the tests then make the call and
 * look at its JSON answer, the queued jobs and the requests the server saw. Seeding comes first,
 * because the call reads what is stored and queues jobs for suggestions that are absent. The last
 * two tests need no engine and drive the sort and the candidate collector directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/library/pages.h"
#include "db/observations/search_results.h"
#include "engine/research/discover.h"
#include "engine/research/tests/research_fixture.h"

namespace quorvix::engine::testing {
namespace {

using nlohmann::json;
using quorvix::testing::json_response;

class Discover : public ResearchFixture {
 protected:
  // A checked answer of the query: the App Store ids in store order.
  void answered(std::int64_t query_id, const std::vector<std::string>& keys) {
    // The position in keys becomes the app's place, counted from 1: with {"300", "200"}, app 200
    // is at place 2 and app 100 is absent.
    db::SearchAnswer answer;
    for (const std::string& key : keys) {
      core::AppInfo info;
      info.key = key;
      info.name = "App " + key;
      answer.results.push_back(info);
    }
    answer.at = now_ - 100;
    auto recorded = db::record_search_result(db(), query_id, answer, std::nullopt, now_ - 100);
    ASSERT_TRUE(recorded) << recorded.error().text;
  }

  // The path is registered without a query string, yet it also serves requests that carry
  // ?country=us.
  void pool(std::string_view key, json keywords) {
    maker_.on("GET", fmt::format("/v1/pool/app/{}/keywords", key),
              json_response(json{{"keywords", std::move(keywords)}}.dump()));
  }

  // The page is stored for the us store, so the name can only matter to calls about that country.
  void stored_name(std::string_view key, std::string_view name) {
    core::AppInfo info;
    info.key = std::string(key);
    info.name = std::string(name);
    auto saved = db::save_page(db(), "us", info, nullptr, now_);
    ASSERT_TRUE(saved) << saved.error().text;
  }

  // The row of the text, or null.
  static json row_of(const json& answer, std::string_view text) {
    // The match is exact, case included, so finding a row also proves which spelling was kept. A
    // missing row comes back as JSON null, which the tests compare with nullptr.
    for (const json& row : answer["rows"]) {
      if (row["text"] == text) return row;
    }
    return nullptr;
  }
};

TEST_F(Discover, GathersEachSourceWithItsReasonsAndPlaces) {
  const std::int64_t own = app("100", "Habit Tracker");
  const std::int64_t theirs = app("200", "Streaks");
  const std::int64_t id = product("Habit Tracker", own);
  rival(id, theirs, 0);
  track(id, query("habit tracker"));
  // The iPad query is a different query from the one answered below for "sleep", so its absence
  // from the rows shows that tracked keywords are left out by text and not by query id.
  track(id, query("sleep", "us", "ipad"));

  answered(query("both rank"), {"100", "200"});
  answered(query("rival only"), {"300", "200"});
  answered(query("nobody"), {"300"});
  answered(query("sleep"), {"100"});  // tracked on another device
  // "BOTH RANK" meets the checked "both rank" in one row, because candidates are compared in
  // normal form. "Pool Word" has no query here and stands for a keyword known from the pool alone.
  pool("100", json::array({{{"country", "us"}, {"keyword", "Pool Word"}, {"rank", 5}},
                           {{"country", "us"}, {"keyword", "BOTH RANK"}, {"rank", 1}}}));
  pool("200", json::array({{{"country", "us"}, {"keyword", "Rival Only"}, {"rank", 2}},
                           {{"country", "us"}, {"keyword", "sleep"}, {"rank", 2}}}));
  stored_name("200", "Nobody Streaks");
  // Sixty and sixty-one characters sit on either side of the length limit: the first is proposed,
  // the second is dropped.
  suggestions("us", "habit tracker",
              {"habit tracker", "Habit Tracker App", std::string(60, 'a'), std::string(61, 'b')},
              now_ - 10);

  json answer = ok("discover", {{"product", id}, {"country", "US"}});
  ASSERT_EQ(answer["apps"].size(), 2u);
  EXPECT_EQ(answer["apps"][0]["key"], "100");
  EXPECT_EQ(answer["apps"][1]["key"], "200");

  // Places follow the order of answer["apps"]: app 100 is first and app 200 second in the stored
  // result, hence {1, 2}.
  const json both = row_of(answer, "both rank");
  EXPECT_EQ(both["why"], json({"yours", "rivals"}));
  EXPECT_EQ(both["places"], json({1, 2}));
  EXPECT_TRUE(both["queryId"].is_number_integer());
  // Offered by the checks first, in lower case, and again by the pool in another case.
  const json rival_only = row_of(answer, "rival only");
  EXPECT_EQ(rival_only["why"], json({"rivals"}));
  // 0 means the query was checked and the app was not in the result, while null further down means
  // there was no check to look in.
  EXPECT_EQ(rival_only["places"], json({0, 2}));
  // Checked, with no app of the product in it: a word of the rival's name.
  const json nobody = row_of(answer, "nobody");
  EXPECT_EQ(nobody["why"], json({"text"}));
  EXPECT_EQ(nobody["places"], json({0, 0}));
  // Never checked here.
  const json pooled = row_of(answer, "Pool Word");
  EXPECT_EQ(pooled["why"], json({"yours"}));
  // The pool gave rank 5 for app 100, but a pool rank is not reported as a place; places come from
  // checked results.
  EXPECT_EQ(pooled["places"], json({nullptr, nullptr}));
  EXPECT_EQ(pooled["queryId"], nullptr);
  EXPECT_EQ(pooled["difficulty"], nullptr);
  EXPECT_EQ(pooled["popularity"], json({{"state", "waiting"}}));
  EXPECT_EQ(row_of(answer, "Habit Tracker App")["why"], json({"store"}));
  EXPECT_EQ(row_of(answer, std::string(60, 'a'))["why"], json({"store"}));
  EXPECT_EQ(row_of(answer, std::string(61, 'b')), nullptr);
  // What the product tracks, on any device, is never proposed.
  EXPECT_EQ(row_of(answer, "sleep"), nullptr);
  EXPECT_EQ(row_of(answer, "habit tracker"), nullptr);

  // "sleep" has no stored suggestions; "habit tracker" has fresh ones.
  EXPECT_EQ(answer["reading"], true);
  EXPECT_EQ(jobs(), "hints:sleep:us=1");
  for (const auto& request : maker_.requests()) {
    EXPECT_TRUE(request.seen.target.ends_with("/keywords?country=us")) << request.seen.target;
  }
  // One pool request per app, the product's own and the rival's.
  EXPECT_EQ(maker_.requests().size(), 2u);
}

TEST_F(Discover, QueuesSuggestionsForAtMostFortyStaleKeywords) {
  const std::int64_t id = product("Timer", std::nullopt);
  // The zero padding makes byte order equal to number order; without it "keyword 10" would sort
  // before "keyword 2" and the maximum checked below would be another key.
  for (int i = 0; i < 45; ++i) track(id, query(fmt::format("keyword {:02}", i)));
  json answer = ok("discover", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(answer["reading"], true);
  EXPECT_EQ(job_count(), 40);
  // The first forty in byte order, so the same ones every time.
  EXPECT_EQ(text("SELECT max(key) FROM jobs"), "hints:keyword 39:us");

  // Clearing the table lets the second count show just what the second call queues.
  exec("DELETE FROM jobs");
  // The lists are empty but recent: a stored empty answer counts as fresh, so nothing is read
  // again.
  for (int i = 0; i < 45; ++i) suggestions("us", fmt::format("keyword {:02}", i), {}, now_ - 60);
  answer = ok("discover", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(answer["reading"], false);
  EXPECT_EQ(job_count(), 0);
}

TEST_F(Discover, AProductWithoutAppsAsksNoPoolAndAnUnknownCountryQueuesNothing) {
  const std::int64_t id = product("Idea", std::nullopt);
  track(id, query("focus"));
  suggestions("us", "focus", {"focus timer"}, now_ - 60);
  json answer = ok("discover", {{"product", id}, {"country", "us"}});
  EXPECT_EQ(answer["apps"], json::array());
  ASSERT_EQ(answer["rows"].size(), 1u);
  // A row has one place per app, so a product without apps gets an empty list and not a list of
  // nulls.
  EXPECT_EQ(answer["rows"][0]["places"], json::array());
  EXPECT_TRUE(maker_.requests().empty());

  // This product does have an app, so the missing pool request is now due to the country "xx". Its
  // tracked keyword has no stored suggestions either, yet no job is queued and reading stays
  // false.
  const std::int64_t own = app("100", "Focus");
  const std::int64_t other = product("Focus", own);
  track(other, query("focus", "xx"));
  answer = ok("discover", {{"product", other}, {"country", "xx"}});
  EXPECT_EQ(answer["reading"], false);
  EXPECT_EQ(job_count(), 0);
  EXPECT_TRUE(maker_.requests().empty());
}

TEST_F(Discover, AnswersTheFirstTwoThousandRows) {
  const std::int64_t id = product("Focus", std::nullopt);
  track(id, query("focus"));
  std::vector<std::string> many;
  // All 2001 suggestions tie on everything but their text, so the padded number decides the order:
  // "focus 0000" to "focus 1999" fill the 2000 rows and "focus 2000" is cut.
  for (int i = 0; i < 2001; ++i) many.push_back(fmt::format("focus {:04}", i));
  suggestions("us", "focus", many, now_ - 60);
  json answer = ok("discover", {{"product", id}, {"country", "us"}});
  ASSERT_EQ(answer["rows"].size(), 2000u);
  EXPECT_EQ(answer["rows"][1999]["text"], "focus 1999");
}

TEST_F(Discover, ASilentPoolHoldsTheAnswerBackAboutThreeSeconds) {
  const std::int64_t own = app("100", "Focus");
  const std::int64_t id = product("Focus", own);
  track(id, query("focus"));
  suggestions("us", "focus", {"focus timer"}, now_ - 60);
  auto silent = json_response(R"({"keywords":[]})");
  // The reply would come after 8 seconds, so finishing in under 6 proves that the call stopped
  // waiting; the gap above 3 leaves room for a slow machine. The stored suggestion must still come
  // through.
  silent.delay = std::chrono::seconds(8);
  maker_.on("GET", "/v1/pool/app/100/keywords", silent);

  const auto started = std::chrono::steady_clock::now();
  json answer = ok("discover", {{"product", id}, {"country", "us"}});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  ASSERT_EQ(answer["rows"].size(), 1u);
  EXPECT_EQ(answer["rows"][0]["text"], "focus timer");
}

TEST(DiscoverOrder, PopularityThenReasonsThenDifficultyThenText) {
  // The same reason is repeated on purpose: the length of why is what the sort looks at here.
  auto row = [](std::string text, db::Popularity popularity, std::size_t reasons,
                std::optional<std::int64_t> difficulty) {
    DiscoverRow out;
    out.text = std::move(text);
    out.popularity = popularity;
    out.why.assign(reasons, "store");
    out.difficulty = difficulty;
    return out;
  };
  using db::PopularityState;
  std::vector<DiscoverRow> rows = {
      row("waiting", {PopularityState::Waiting, 0}, 1, 1),
      row("known zero", {PopularityState::Known, 0}, 1, 2),
      row("twenty", {PopularityState::Known, 20}, 1, 1),
      row("forty", {PopularityState::Known, 40}, 1, 1),
      row("none", {PopularityState::None, 0}, 2, std::nullopt),
      row("b hard", {PopularityState::Known, 20}, 2, 7),
      row("no score", {PopularityState::Known, 20}, 2, std::nullopt),
      row("easy", {PopularityState::Known, 20}, 2, 3),
      row("a hard", {PopularityState::Known, 20}, 2, 7),
  };
  // Popularity 40 leads. Among the 20s, two reasons beat one, then difficulty 3 precedes 7, the
  // two 7s go by text, and a missing difficulty comes last. The final three all carry popularity
  // 0: "none" leads with two reasons, then difficulty 1 precedes 2, so a known zero gains nothing
  // over a waiting one.
  sort_rows(rows);
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.text);
  EXPECT_EQ(order, (std::vector<std::string>{"forty", "easy", "a hard", "b hard", "no score",
                                             "twenty", "none", "waiting", "known zero"}));
}

TEST(CandidateCollector, KeepsTheFirstTextAndEachReasonOnce) {
  // The set holds normal forms, which is why "Habit  Tracker" with two spaces and capitals is
  // recognised as tracked.
  std::unordered_set<std::string> tracked = {"habit tracker"};
  CandidateCollector collector(tracked);
  collector.add("  Sleep Sounds ", "rivals");
  collector.add("sleep sounds", "yours");
  collector.add("SLEEP SOUNDS", "rivals");
  collector.add("Habit  Tracker", "store");
  collector.add(" ", "store");
  ASSERT_EQ(collector.candidates().size(), 1u);
  // Candidates are keyed by normal form, while text keeps the first spelling, trimmed. Reasons
  // stay in order of arrival, and the second "rivals" adds nothing.
  const Candidate& only = collector.candidates().at("sleep sounds");
  EXPECT_EQ(only.text, "Sleep Sounds");
  EXPECT_EQ(only.why, (std::vector<std::string>{"rivals", "yours"}));
}

}  // namespace
}  // namespace quorvix::engine::testing
