/*
 * Checks pool_app_keywords, which asks the server for an app's keywords in one country and returns
 * them beside the caller's index. Bad input, refusals, odd answers and timeouts all end in an
 * empty list, so callers have no error to handle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/research/pool_keywords.h"
#include "engine/research/tests/research_fixture.h"

namespace quorvix::engine::testing {
namespace {

using nlohmann::json;

TEST_F(ResearchFixture, PoolKeywordsKeepOnlyWellFormedEntriesOfTheCountry) {
  // Entries are judged one by one, so a bad one does not spoil its neighbours. The country must be
  // exactly "us", the keyword a string and the rank an integer: 3.0 is dropped, while -2 is kept.
  const json keywords = json::array({
      {{"country", "us"}, {"keyword", "habit tracker"}, {"rank", 3}},
      {{"country", "US"}, {"keyword", "upper case country"}, {"rank", 1}},
      {{"country", "us"}, {"keyword", "fraction"}, {"rank", 3.0}},
      {{"country", "us"}, {"keyword", 7}, {"rank", 1}},
      "not an object",
      {{"country", "us"}, {"keyword", "streak"}, {"rank", -2}},
  });
  maker_.on("GET", "/v1/pool/app/123/keywords",
            quorvix::testing::json_response(json{{"keywords", keywords}}.dump()));
  // The index 4 comes back unchanged, and the country "US" is sent as "us".
  auto [index, list] = pool_app_keywords(engine(), 4, "123", "US");
  EXPECT_EQ(index, 4u);
  EXPECT_EQ(list, (PoolKeywords{{"habit tracker", 3}, {"streak", -2}}));
  auto seen = maker_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].seen.target, "/v1/pool/app/123/keywords?country=us");
  EXPECT_TRUE(seen[0].signature_ok);
}

TEST_F(ResearchFixture, PoolKeywordsAskNothingForKeysOrCountriesThatMayNotGoIntoAnAddress) {
  // The first two keys are not plain numbers, and the last two countries are not known stores;
  // none of them reaches the server.
  for (auto [key, country] : {std::pair{"12/../3", "us"}, std::pair{"com.example.app", "us"},
                              std::pair{"123", "xx"}, std::pair{"123", "us&x=1"}}) {
    EXPECT_TRUE(pool_app_keywords(engine(), 0, key, country).second.empty()) << key << country;
  }
  EXPECT_TRUE(maker_.requests().empty());
}

TEST_F(ResearchFixture, PoolKeywordsGiveUpOnASilentServerAfterThreeSeconds) {
  auto silent = quorvix::testing::json_response(R"({"keywords":[]})");
  silent.delay = std::chrono::seconds(8);
  maker_.on("GET", "/v1/pool/app/123/keywords", silent);
  const auto started = std::chrono::steady_clock::now();
  auto [index, list] = pool_app_keywords(engine(), 0, "123", "us");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(list.empty());
  // The lower bound shows that the call really waited and did not fail at once.
  EXPECT_GE(waited, std::chrono::milliseconds(2'900));
  EXPECT_LT(waited, std::chrono::seconds(6));
}

TEST_F(ResearchFixture, PoolKeywordsAreEmptyWhenTheServerRefusesOrAnswersSomethingElse) {
  maker_.on("GET", "/v1/pool/app/1/keywords",
            quorvix::testing::error_response(404, "NOT_FOUND", "nothing"));
  // Here the status is fine, but keywords is an object where a list is expected.
  maker_.on("GET", "/v1/pool/app/2/keywords",
            quorvix::testing::json_response(R"({"keywords":{}})"));
  EXPECT_TRUE(pool_app_keywords(engine(), 0, "1", "us").second.empty());
  EXPECT_TRUE(pool_app_keywords(engine(), 0, "2", "us").second.empty());
}

}  // namespace
}  // namespace quorvix::engine::testing
