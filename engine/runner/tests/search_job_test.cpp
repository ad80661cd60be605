/*
 * Checks how a search job gets its answer, from a shared answer or from the store, and what it
 * leaves behind: the latest row, the outbox item, the events and the finished job. The fixture
 * tests run a job with run_job on the test's own thread and then read the tables; no worker is
 * started. The remaining tests call the pool item builder and the payload readers directly,
 * without an engine.
 */
#include "engine/runner/search_job.h"

#include <gtest/gtest.h>

#include "db/outbox.h"
#include "engine/digest.h"
#include "engine/runner/run_job.h"
#include "engine/runner/tests/runner_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using testing::RunnerFixture;

class SearchJobTest : public RunnerFixture {
 protected:
  // A search job of the query, queued and taken.
  db::Job search(std::int64_t query_id) {
    // Queued within a run, so that finishing the job also counts in the runs table.
    queue({search_job(query_id, 1)});
    return take();
  }

  void share(std::string_view keyword, std::int64_t at, std::vector<std::uint64_t> ids) {
    db::SearchAnswer answer;
    for (std::uint64_t id : ids) {
      answer.results.push_back(testing::app_info(std::to_string(id)));
    }
    answer.ids = std::move(ids);
    answer.source = "pool-eu";
    answer.at = at;
    engine_->shared_answers.put(pool_key(keyword, "us", core::Platform::Iphone), std::move(answer));
  }

  std::string latest(std::int64_t query_id) {
    return text(fmt::format("SELECT at||' '||source FROM latest WHERE query_id={}", query_id));
  }
};

TEST_F(SearchJobTest, ASharedAnswerStandsInOnlyWhileFreshAndNotFromTheFuture) {
  const std::int64_t now = now_.load();
  // A shared answer is used when it is less than 86'400 s old and at most 300 s ahead of the
  // clock: 86'399 back passes and 86'400 does not, 300 ahead passes and 301 does not.
  struct Case {
    std::string_view keyword;
    std::int64_t at;
    bool used;
  } cases[] = {
      {"habit", now - 86'399, true},       {"streak", now - 86'400, false},
      {"focus", now + 300, true},          {"water", now + 301, false},
      {"sleep", now + 86'400 * 30, false},
  };
  for (const Case& c : cases) {
    const std::int64_t q = query(c.keyword);
    share(c.keyword, c.at, {1600000009});
    ASSERT_TRUE(run_job(*runner_, search(q))) << c.keyword;
    EXPECT_EQ(searches(std::string(c.keyword)), c.used ? 0 : 1) << c.keyword;
    // A shared answer keeps its own time and source; a fetched one gets the current time and the
    // source "device".
    EXPECT_EQ(latest(q), c.used ? fmt::format("{} pool-eu", c.at) : fmt::format("{} device", now))
        << c.keyword;
    // The shared answer is taken out whether or not it was used.
    EXPECT_EQ(engine_->shared_answers.size(), 0u) << c.keyword;
    EXPECT_EQ(text("SELECT count(*) FROM jobs"), "0") << c.keyword;
  }
  EXPECT_EQ(text("SELECT sum(shared)||'/'||sum(done) FROM runs"), "2/5");
}

TEST_F(SearchJobTest, AnEmptyAnswerIsTestedWithTheWeatherProbe) {
  answer("zzqx", {});
  const std::int64_t q = query("zzqx");
  // An app for "weather" shows that the store does answer, so the empty result for "zzqx" is
  // believed and stored with total 0.
  answer("weather", {1600000005});
  ASSERT_TRUE(run_job(*runner_, search(q)));
  EXPECT_EQ(searches("weather"), 1);
  EXPECT_EQ(text(fmt::format("SELECT total FROM latest WHERE query_id={}", q)), "0");

  // Now the probe is empty too, and the job fails instead of recording that no app was found.
  answer("weather", {});
  const std::int64_t q2 = query("qqzx");
  answer("qqzx", {});
  auto failed = run_job(*runner_, search(q2));
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<stores::StoreError>(failed.error()),
            stores::StoreError::unreadable("an empty answer for every word"));

  // Here the probe itself fails, and its HTTP error becomes the job's error. Neither failed query
  // leaves a latest row.
  on_search_ = [](const std::string& term) {
    return term == "weather" ? quorvix::testing::Response::text("", 500)
                             : quorvix::testing::Response::text(testing::search_body({}));
  };
  const std::int64_t q3 = query("xxqz");
  auto probe_failed = run_job(*runner_, search(q3));
  ASSERT_FALSE(probe_failed);
  EXPECT_EQ(std::get<stores::StoreError>(probe_failed.error()).kind, stores::StoreErrorKind::Http);
  EXPECT_EQ(text(fmt::format("SELECT count(*) FROM latest WHERE query_id IN ({},{})", q2, q3)),
            "0");
}

TEST_F(SearchJobTest, TheAnswerIsOfferedToThePoolOnceWithAStableKey) {
  const std::int64_t q = query("Habit Tracker");
  // These ids come back in the payload, so the store was asked with the capitals kept, while the
  // payload has the keyword in lower case. The order of the ids is kept as well.
  answer("Habit Tracker", {1600000002, 1600000001});
  ASSERT_TRUE(run_job(*runner_, search(q)));
  // The clock has not moved, so the payload and the key hashed from it are the same and no second
  // row is added; the keyword event is still sent each time.
  ASSERT_TRUE(run_job(*runner_, search(q)));
  EXPECT_EQ(text("SELECT count(*) FROM outbox"), "1");
  const std::string payload =
      R"({"apps":[1600000002,1600000001],"at":"2026-01-05T08:00:00.000Z","country":"us",)"
      R"("keyword":"habit tracker","platform":"iphone","total":2})";
  EXPECT_EQ(text("SELECT kind||' '||payload FROM outbox"), "pool " + payload);
  EXPECT_EQ(text("SELECT idem FROM outbox"), "pool-" + sha256_hex(payload).substr(0, 32));
  auto got = events();
  EXPECT_EQ(count_of(got, "keyword"), 2);
  EXPECT_EQ(got.back(), (nlohmann::json{{"type", "keyword"}, {"queryId", q}}));

  auto settings = engine_->settings.copy();
  settings.shared_results = false;
  engine_->settings.set(settings);
  // A new time would give a new payload and key, so a count that stays at 1 shows the setting at
  // work.
  now_ += 60;
  ASSERT_TRUE(run_job(*runner_, search(q)));
  EXPECT_EQ(text("SELECT count(*) FROM outbox"), "1");
}

TEST(PoolItem, KeepsOnlyUnsignedDecimalIds) {
  struct Case {
    std::string_view key;
    // 18446744073709551615 is the largest unsigned 64-bit value and is kept; one more overflows
    // and is dropped. A leading plus is accepted and left out of the number.
    bool kept;
  } cases[] = {
      {"123", true},  {"+123", true},
      {"+", false},   {"-1", false},
      {"12a", false}, {"18446744073709551616", false},
      {"", false},    {"18446744073709551615", true},
  };
  for (const Case& c : cases) {
    std::vector<core::AppInfo> results = {testing::app_info(std::string(c.key)),
                                          testing::app_info("7")};
    PoolItem item = pool_item(results, "habit", "us", core::Platform::Ipad, 0);
    // App 7 is kept in each case, and total counts the kept ids, not the results given.
    const std::size_t total = c.kept ? 2 : 1;
    EXPECT_EQ(item.payload["total"], total) << c.key;
    EXPECT_EQ(item.payload["apps"].size(), total) << c.key;
    if (c.kept) {
      EXPECT_EQ(item.payload["apps"][0].get<std::uint64_t>(),
                std::stoull(std::string(c.key.substr(c.key.starts_with('+') ? 1 : 0))));
    }
  }
  EXPECT_EQ(pool_item({}, "habit", "us", core::Platform::Mac, 0).payload.dump(),
            R"({"apps":[],"at":"1970-01-01T00:00:00.000Z","country":"us","keyword":"habit",)"
            R"("platform":"mac","total":0})");
}

TEST_F(SearchJobTest, KindsMatchExactlyAndAnUnknownOneIsLoggedAsDone) {
  quorvix::testing::LogCapture log;
  db::Job job = taken_job(1, "Search", query("habit"));
  // The capital S makes it another kind, so no search is sent.
  EXPECT_TRUE(run_job(*runner_, job));
  EXPECT_EQ(searches("habit"), 0);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "error unknown job Search\n");

  // Without a query id the job counts as done; an id that has no row is an error.
  EXPECT_TRUE(run_job(*runner_, taken_job(2, "search")));
  auto gone = run_job(*runner_, taken_job(3, "search", 999));
  ASSERT_FALSE(gone);
  EXPECT_EQ(std::get<db::DbError>(gone.error()).kind, db::DbErrorKind::NotFound);
}

TEST(PayloadReaders, ReadStringsOrNothing) {
  const nlohmann::json payload = {{"country", "us"}, {"n", 3}, {"keys", {"1", "2"}}};
  EXPECT_EQ(payload_text(payload, "country"), "us");
  EXPECT_EQ(payload_text(payload, "n"), "");
  EXPECT_EQ(payload_text(nullptr, "country"), "");
  EXPECT_EQ(text_list(payload["keys"]), (std::vector<std::string>{"1", "2"}));
  // One element that is not a string refuses the whole list, and a lone string is not taken as a
  // list either.
  EXPECT_EQ(text_list(nlohmann::json{"1", 2}), std::nullopt);
  EXPECT_EQ(text_list(payload["country"]), std::nullopt);
}

}  // namespace
}  // namespace quorvix::engine
