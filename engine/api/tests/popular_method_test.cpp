/*
 * Checks the popular method, which answers a country's keyword popularity from a stored list and
 * fetches that list from the maker's server when it is missing or stale. Calls go through dispatch
 * as the page caller, and the requests the fake server has seen show whether a list was fetched or
 * only read. Time moves only through set_now, which is how the limit of 900 seconds is tested from
 * both sides. Two plain tests cover the staleness rule and the JSON form of the pairs without an
 * engine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/library/popularity.h"
#include "engine/api/dispatch.h"
#include "engine/api/helpers.h"
#include "engine/tests/maker_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;
using testing::kNow;

class PopularMethod : public testing::MakerFixture {
 protected:
  void SetUp() override {
    engine_ = open_maker();
    ASSERT_TRUE(engine_);
  }

  ApiResult<json> call(json args) {
    return dispatch(*engine_, Caller::page(), "popular", std::move(args));
  }

  json ok(json args) {
    // args is copied into the call so that it can still be printed when the call fails. A failure
    // is recorded and gives a JSON null, and the test goes on.
    auto answer = call(args);
    EXPECT_TRUE(answer) << args.dump() << ": " << (answer ? "" : fmt_api_error(answer.error()));
    return answer ? *answer : json();
  }

  std::shared_ptr<Engine> engine_;
};

// No stored record is always stale. A record without a week holds up to and including 900 seconds,
// and one with a week does not age, here not even after 1'000'000 seconds.
TEST(PopularityStale, WeeklessListsAfter901Seconds) {
  struct Case {
    std::optional<db::PopularityWeek> week;
    std::int64_t now;
    bool stale;
  } cases[] = {
      {std::nullopt, kNow, true},
      {db::PopularityWeek{std::nullopt, "apple-ads", false, kNow}, kNow + 900, false},
      {db::PopularityWeek{std::nullopt, "apple-ads", false, kNow}, kNow + 901, true},
      {db::PopularityWeek{"2025-W24", "apple-ads", true, kNow}, kNow + 1'000'000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(popularity_stale(c.week, c.now), c.stale) << c.now;
}

TEST(PairsJson, KeepsTheListOrder) {
  // Sorting by name or by number would put "a" first, so the result shows that the order is left
  // alone.
  std::vector<std::pair<std::string, std::int64_t>> pairs = {{"b", 2}, {"a", -1}};
  EXPECT_EQ(pairs_json(pairs).dump(), R"([["b",2],["a",-1]])");
  EXPECT_EQ(pairs_json({}).dump(), "[]");
}

TEST_F(PopularMethod, FetchesAnUnknownCountryOnceInLowerCase) {
  server_.on("GET", "/v1/popularity/us",
             json_response(R"({"week":"2025-W24","source":"ads","keywords":)"
                           R"([["Habit Tracker",40],["habit  tracker",55],["Sleep",70]]})"));
  // The request path and the stored list use "us", while the answer repeats the country as it was
  // asked, "US". "Habit Tracker" and "habit  tracker" become one keyword in lower case with single
  // spaces, with 55 and not 40, and the rows are ordered by falling popularity, so sleep with 70
  // comes first.
  json answer = ok({{"country", "US"}});
  EXPECT_EQ(answer, json({{"country", "US"},
                          {"covered", true},
                          {"rows", json::parse(R"([["sleep",70],["habit tracker",55]])")},
                          {"source", "ads"},
                          {"week", "2025-W24"}}));
  // The size is asserted first because the next line reads element 0.
  ASSERT_EQ(seen("/v1/popularity/us").size(), 1u);
  EXPECT_TRUE(seen("/v1/popularity/us")[0].signature_ok);

  // A list with a week is only read: "us" is the same list.
  set_now(kNow + 100'000);
  EXPECT_EQ(ok({{"country", "us"}})["rows"], answer["rows"]);
  EXPECT_EQ(seen("/v1/popularity/us").size(), 1u);
}

TEST_F(PopularMethod, NotCoveredIsAskedAgainFrom901Seconds) {
  server_.on("GET", "/v1/popularity/zz", error_response(404, "NOT_FOUND", "No list."));
  // A 404 is an answer too: it is stored as not covered, without a week, and so comes under the
  // limit of 900 seconds.
  json answer = ok({{"country", "zz"}});
  EXPECT_EQ(answer, json({{"country", "zz"},
                          {"covered", false},
                          {"rows", json::array()},
                          {"source", "apple-ads"},
                          {"week", nullptr}}));
  // At exactly 900 seconds the record still holds. This call fetches nothing and does not renew
  // the record, so the next step is still measured from kNow.
  set_now(kNow + 900);
  ok({{"country", "zz"}});
  EXPECT_EQ(seen("/v1/popularity/zz").size(), 1u);
  set_now(kNow + 901);
  ok({{"country", "zz"}});
  EXPECT_EQ(seen("/v1/popularity/zz").size(), 2u);
}

TEST_F(PopularMethod, AServerFailureIsNoError) {
  server_.on("GET", "/v1/popularity/de", error_response(503, "SERVER_UNAVAILABLE", "Down."));
  // covered is null here, meaning not known, while a 404 gives false. The caller gets an empty
  // list and no error.
  EXPECT_EQ(ok({{"country", "de"}}), json({{"country", "de"},
                                           {"covered", nullptr},
                                           {"rows", json::array()},
                                           {"source", nullptr},
                                           {"week", nullptr}}));
  // A country text goes into the path as one segment.
  ok({{"country", "a/b c"}});
  // The slash and the space are escaped; a bare slash would split the country into two path
  // segments.
  EXPECT_EQ(seen("/v1/popularity/a%2Fb%20c").size(), 1u);
}

TEST_F(PopularMethod, LikeAndLimit) {
  std::string keywords;
  // Makes word000 to word500 with the values 1000 down to 500: one keyword more than the default
  // limit of 500.
  for (int i = 0; i < 501; ++i) {
    keywords += fmt::format("{}[\"word{:03}\",{}]", i == 0 ? "" : ",", i, 1000 - i);
  }
  server_.on("GET", "/v1/popularity/us",
             json_response(fmt::format(R"({{"week":"2025-W24","keywords":[{}]}})", keywords)));
  struct Case {
    json args;
    std::size_t rows;
  } cases[] = {
      {{{"country", "us"}}, 500},
      {{{"country", "us"}, {"limit", 0}}, 0},
      {{{"country", "us"}, {"limit", -1}}, 501},
      {{{"country", "us"}, {"limit", 3}}, 3},
      {{{"country", "us"}, {"like", "   "}, {"limit", -1}}, 501},
      {{{"country", "us"}, {"like", "WORD00"}}, 10},
      {{{"country", "us"}, {"like", "word5"}}, 1},
  };
  // The first case fetches the list and the others read the stored one. A blank like sets no
  // condition, "WORD00" finds word000 to word009 whatever the case, and "word5" finds word500
  // alone.
  for (const Case& c : cases) EXPECT_EQ(ok(c.args)["rows"].size(), c.rows) << c.args.dump();
  EXPECT_EQ(ok({{"country", "us"}, {"limit", 2}})["rows"],
            json::parse(R"([["word000",1000],["word001",999]])"));
  EXPECT_EQ(seen("/v1/popularity/us").size(), 1u);
}

TEST_F(PopularMethod, ABadLikeStillLetsTheRefreshHappen) {
  server_.on("GET", "/v1/popularity/us", json_response(R"({"week":"2025-W24","keywords":[]})"));
  // like must be a text, so the number 5 is refused, but only after the list was fetched and
  // stored. The next call for this country can then be answered without a request.
  auto answer = call({{"country", "us"}, {"like", 5}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED");
  EXPECT_EQ(seen("/v1/popularity/us").size(), 1u);
  auto week = db::popularity_week(*engine_->db, "us");
  // Two checks: that the read worked, and that it found a record.
  ASSERT_TRUE(week && *week);
  EXPECT_EQ((*week)->week, "2025-W24");
}

}  // namespace
}  // namespace quorvix::engine::api
