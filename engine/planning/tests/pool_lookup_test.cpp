/*
 * Drives pool_lookup with a scripted server and a scripted store, then checks what was asked,
 * which apps were looked up and what the pool holds afterwards. A test makes queries due, sets the
 * scripted answers where it needs them, calls run() and reads the pool back through take().
 * Answers are matched to requests by position, and the recorded requests stay from one run to the
 * next, so a test that wants its script to start over has to clear them first.
 */
#include "engine/planning/pool_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/check_fixture.h"
#include "engine/tests/scripted_store.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

// A result of the pool for the keyword in "us" on iPhone, taken at 12:00:00 UTC on the
// fixture's day unless told otherwise.
json result(std::string keyword, json apps, std::string at = "2025-06-15T12:00:00Z",
            std::string country = "us", std::string platform = "iphone") {
  return json{{"keyword", std::move(keyword)},
              {"country", std::move(country)},
              {"platform", std::move(platform)},
              {"at", std::move(at)},
              {"apps", std::move(apps)}};
}

class PoolLookup : public testing::CheckFixture {
 protected:
  void SetUp() override {
    CheckFixture::SetUp();
    product_ = product({.kind = "unreleased"});
  }

  // Tracks a query that has no answer yet, so the next run asks for it. The id is returned so that
  // a test can mark the query answered and take it out again.
  std::int64_t due(std::string_view keyword, std::string_view country = "us") {
    const auto id = query(keyword, country);
    track(product_, id);
    return id;
  }

  void run() {
    ServerCall call = [this](const ServerRequest& request) -> std::expected<json, ApiError> {
      requests_.push_back(request);
      // The request is recorded before this comparison, so the count starts at 1: a value of 2
      // lets the first request through and refuses the second.
      if (fail_request_ && requests_.size() == *fail_request_) {
        return std::unexpected(ApiError::of(ApiErrorKind::ServerUnavailable, "refused"));
      }
      // A request beyond the script gets a valid but empty answer, which lets tests that only look
      // at the requests leave answers_ empty.
      if (answers_.size() < requests_.size()) return json{{"results", json::array()}};
      return answers_[requests_.size() - 1];
    };
    pool_lookup(*engine_, call, store_, pool_);
  }

  std::optional<db::SearchAnswer> take(std::string keyword, std::string country = "us",
                                       std::string platform = "iphone") {
    return pool_.take(PoolKey{std::move(keyword), std::move(country), std::move(platform)});
  }

  std::int64_t product_ = 0;
  std::vector<json> answers_;  // by request
  // The request to refuse, counted from 1; none is refused while it is empty.
  std::optional<std::size_t> fail_request_;
  std::vector<ServerRequest> requests_;
  testing::ScriptedStore store_;
  PoolAnswers pool_;
};

TEST_F(PoolLookup, AsksForTheQueriesNotAnsweredTodayInBatchesOfOneHundred) {
  // Ids follow the order of creation from 1, so id 1 is k000 and id 2 is k001. With k000 answered
  // today, 250 of the 251 queries remain, sent as 100, 100 and 50.
  for (int i = 0; i < 251; ++i) due(fmt::format("k{:03}", i));
  answered(1, now_ - 60);             // today: not asked
  answered(2, now_ - testing::kDay);  // yesterday: asked
  run();
  ASSERT_EQ(requests_.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const ServerRequest& r : requests_) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/pool/lookup");
    EXPECT_FALSE(r.idempotency_key);
    sizes.push_back(r.body->at("items").size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // The JSON library writes object keys in alphabetical order, hence country, keyword, platform.
  // The first item is k001 because k000 was left out.
  EXPECT_EQ(requests_[0].body->at("items")[0].dump(),
            R"({"country":"us","keyword":"k001","platform":"iphone"})");
  EXPECT_TRUE(store_.lookups.empty());
}

TEST_F(PoolLookup, NothingToAskOrSharedResultsOffSendsNothing) {
  answered(due("fresh"), now_ - 60);
  run();
  EXPECT_TRUE(requests_.empty());
  // This query would be asked for if sharing were on, so the empty request list below is due to
  // the setting alone.
  due("old");
  engine_->settings.with([](Settings& s) { s.shared_results = false; });
  run();
  EXPECT_TRUE(requests_.empty());
}

TEST_F(PoolLookup, CompleteAnswersAreParkedWithTheirFirstTenAppsDetailed) {
  due("photo editor");
  due("camera");
  due("empty");
  due("short");
  std::vector<int> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The first keyword differs from the tracked one in case and spacing and must still match it.
  // Its entries -5 and "x" are no app ids and drop out, leaving 1, 2, 3.
  answers_ = {json{{"results",
                    {result("Photo  EDITOR", json{1, 2, -5, "x", 3}), result("camera", twelve),
                     result("empty", json::array()), result("short", json{21, 22, 23}),
                     result("short", json{1, 2})}}}};
  store_.unknown_ids = {"22"};  // so the first "short" answer is incomplete anyway
  run();

  // All answers of a country share one lookup, with repeated ids asked once: 1 to 10 from
  // "camera", whose 11 and 12 lie past the first ten, then 21 to 23 from the first "short",
  // although a later answer replaces it.
  ASSERT_EQ(store_.lookups.size(), 1u);
  EXPECT_EQ(store_.lookups[0].first, "us");
  EXPECT_EQ(store_.lookups[0].second, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7",
                                                                "8", "9", "10", "21", "22", "23"}));

  auto photo = take("photo editor");
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->ids, (std::vector<std::uint64_t>{1, 2, 3}));
  ASSERT_EQ(photo->results.size(), 3u);
  EXPECT_EQ(photo->results[2].key, "3");
  EXPECT_EQ(photo->source, "shared");
  EXPECT_EQ(photo->at, now_);

  auto camera = take("camera");
  ASSERT_TRUE(camera);
  // The full list of ids is kept; only the details stop at ten.
  EXPECT_EQ(camera->ids.size(), 12u);
  EXPECT_EQ(camera->results.size(), 10u);

  auto empty = take("empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->ids.empty() && empty->results.empty());

  auto latest = take("short");  // the later answer under the same key wins
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->ids, (std::vector<std::uint64_t>{1, 2}));
  // Taking an answer removes it, so four takes leave nothing.
  EXPECT_EQ(pool_.size(), 0u);
}

TEST_F(PoolLookup, AnAnswerMissingTheDetailsOfOneOfItsFirstAppsIsDropped) {
  due("a");
  due("b");
  answers_ = {json{{"results", {result("a", json{1, 2, 3, 4}), result("b", json{5, 6, 7, 8, 9})}}}};
  // App 3 belongs only to "a", so that answer goes as a whole while "b" stays.
  store_.unknown_ids = {"3"};
  run();
  EXPECT_FALSE(take("a"));
  EXPECT_TRUE(take("b"));
}

TEST_F(PoolLookup, AnAnswerFromMoreThanFiveMinutesAheadIsDropped) {
  due("edge");
  due("ahead");
  due("spaced");
  // The limit itself still passes: 12:05:00 is 300 seconds ahead and kept, 12:05:01 is 301 and
  // dropped. The third time has a space instead of "T" and an offset; 14:00 at +02:00 is 12:00
  // UTC.
  answers_ = {json{{"results",
                    {result("edge", json{1}, "2025-06-15T12:05:00Z"),
                     result("ahead", json{1}, "2025-06-15T12:05:01Z"),
                     result("spaced", json{1}, "2025-06-15 14:00:00+02:00")}}}};
  run();
  EXPECT_TRUE(take("edge"));
  EXPECT_FALSE(take("ahead"));
  EXPECT_TRUE(take("spaced"));
}

TEST_F(PoolLookup, OnlyAnswersForItemsAskedAreKeptAndTheirLengthIsCapped) {
  due("asked");
  due("ipad only");
  json long_answer = json::array();
  for (int i = 1; i <= 250; ++i) long_answer.push_back(i);
  // Only the last result survives. The others fail in turn on a keyword not asked for, an
  // unreadable time, a country in capitals, a country not asked for and the wrong platform.
  answers_ = {json{{"results",
                    {result("never asked", json{99}), result("asked", json{98}, "x"),
                     result("asked", json{1}, "2025-06-15T12:00:00Z", "US"),
                     result("asked", json{1}, "2025-06-15T12:00:00Z", "zz"),
                     result("ipad only", json{1}, "2025-06-15T12:00:00Z", "us", "ipad"),
                     result("ipad only", long_answer)}}}};
  run();
  EXPECT_EQ(pool_.size(), 1u);
  auto kept = take("ipad only");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->ids.size(), kPoolMaxIds);
  // Neither the never-asked app nor the unreadable answer's was looked up.
  ASSERT_EQ(store_.lookups.size(), 1u);
  EXPECT_EQ(store_.lookups[0].second.front(), "1");
}

TEST_F(PoolLookup, AnyFailureLeavesTheParkedAnswersAsTheyWere) {
  for (int i = 0; i < 250; ++i) due(fmt::format("k{:03}", i));
  due("other", "de");
  // Parked before the run, this entry must outlive both failures below.
  pool_.put(PoolKey{"before", "us", "iphone"}, db::SearchAnswer{});
  answers_ = {json{{"results", {result("k001", json{1})}}}};
  // The 251 queries need three batches. Refusing the second means the third is never sent, and the
  // good answer for k001 from the first is neither looked up nor parked.
  fail_request_ = 2;
  run();
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_TRUE(store_.lookups.empty());
  EXPECT_EQ(pool_.size(), 1u);

  // A failed lookup in one country drops the answers of every country.
  requests_.clear();
  fail_request_.reset();
  answers_ = {
      json{{"results",
            {result("k001", json{1}), result("other", json{2}, "2025-06-15T12:00:00Z", "de")}}}};
  store_.failing_countries = {"us"};
  run();
  ASSERT_EQ(store_.lookups.size(), 2u);
  // "de" is looked up first and does not fail, yet its answer is not parked once "us" fails.
  EXPECT_EQ(store_.lookups[0].first, "de");
  EXPECT_EQ(pool_.size(), 1u);
  EXPECT_TRUE(take("before"));
}

}  // namespace
}  // namespace quorvix::engine
