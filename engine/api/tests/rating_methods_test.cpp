/*
 * Checks app.ratings, which combines the daily rating counts of several countries, and
 * app.ratingDays, which lists one country's days. Each test writes rows for app 1 at distances
 * from today, calls a method and compares sums, gaps and nulls. The main rule is that new ratings
 * are the difference between two neighbouring days, so a missing day gives null and not a guess.
 * The tests also fix the allowed range of days and the wording of refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "db/day.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class RatingMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    exec("INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','111','Habits',0)");
  }

  void exec(std::string_view sql) {
    ASSERT_TRUE(db().write([&](db::Writer& w) { return w->exec_script(sql); })) << sql;
  }

  // A row `ago` days before today; `average` and `stars` are SQL text.
  void row(std::string_view country, std::int64_t ago, std::string_view average, std::int64_t count,
           std::string_view stars = "NULL") {
    // The texts go into the SQL as they are, so a caller passes NULL bare and puts quotes around a
    // list of stars itself.
    exec(fmt::format("INSERT INTO ratings VALUES (1,'{}',{},{},{},{})", country, today - ago,
                     average, count, stars));
  }

  ApiResult<json> ratings(json countries, json days = nullptr) {
    json args{{"app", 1}, {"countries", std::move(countries)}};
    // A null leaves days out of the request altogether, so that the method's default applies.
    if (!days.is_null()) args["days"] = days;
    return call("app.ratings", std::move(args));
  }

  const std::int64_t today = db::day_of(kNow);
};

TEST_F(RatingMethods, SumsNewRatingsOnlyOverConsecutiveDays) {
  row("us", 4, "4.0", 90);  // the day before the window
  row("us", 3, "4.1", 100, "'[50,30,10,5,5]'");
  row("us", 2, "4.2", 100, "'[50,30,10,5,5]'");  // no new ratings: 0
  row("us", 0, "4.3", 105, "'[52,30,12,5,6]'");  // no day before: no pair
  row("de", 1, "3.0", 10, "'[5,3,1,1,0]'");
  row("de", 0, "NULL", 12);
  // A per-star text that does not read is passed over; the rest is answered.
  row("fr", 0, "5.0", 1, "'[1,2]'");

  testing::LogCapture log;
  // The four days run from today - 3 to today. The row of the day before is outside the window but
  // still needed for the first difference.
  json answer = ratings({"fr", "jp", "de", "us"}, 4).value();
  EXPECT_EQ(answer["from"], db::day_text(today - 3));
  // By day: "us" gains 100 - 90 = 10, then 100 - 100 = 0. The third day has a row in "de" only,
  // with none the day before, so it is null. Today "de" gains 12 - 10 = 2, and "us" adds nothing
  // because its row for yesterday is missing.
  EXPECT_EQ(answer["newPerDay"], (json{10, 0, nullptr, 2}));
  EXPECT_EQ(answer["total"], 105 + 12 + 1);
  // Each country gives its latest readable stars. Today's row of "de" has none, so yesterday's
  // counts: 52+5, 30+3, 12+1, 5+1, 6+0.
  EXPECT_EQ(answer["stars"], (json{57, 33, 13, 6, 6}));
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(
                lines, [](const std::string& l) { return l.starts_with("warning ratings: "); }),
            1);

  // Countries are ordered by falling count and not as asked. "us" gained 105 - 90 = 15 although
  // the days add up to 10, because this figure spans the missing day.
  ASSERT_EQ(answer["countries"].size(), 4u);
  EXPECT_EQ(answer["countries"][0].dump(),
            R"({"average":4.3,"count":105,"country":"us","gained":15,"trend":[4.1,4.2,null,4.3]})");
  EXPECT_EQ(
      answer["countries"][1].dump(),
      R"({"average":null,"count":12,"country":"de","gained":2,"trend":[null,null,3.0,null]})");
  EXPECT_EQ(answer["countries"][2]["country"], "fr");
  EXPECT_EQ(answer["countries"][2]["gained"], nullptr);  // a single row
  EXPECT_EQ(answer["countries"][3].dump(),
            R"({"average":null,"count":0,"country":"jp","gained":null,"trend":[]})");
}

TEST_F(RatingMethods, AnswersNullsAndEmptyListsWithoutRows) {
  json answer = ratings({"us"}).value();
  EXPECT_EQ(answer["newPerDay"].size(), 30u);  // 30 days unless asked
  // null means that nothing is known of the day, while 0 would mean no new ratings.
  for (const json& day : answer["newPerDay"]) EXPECT_EQ(day, nullptr);
  EXPECT_EQ(answer["stars"], nullptr);
  EXPECT_EQ(answer["total"], 0);
  EXPECT_EQ(ok("app.ratingDays", {{"app", 1}, {"country", "us"}}), json::array());
}

TEST_F(RatingMethods, BoundsTheDays) {
  row("us", 91, "4.0", 1);
  row("us", 1, "NULL", 2);
  row("us", 0, "4.5", 3);
  // Here days counts back from today, so 0 still includes today's row. In app.ratings it is the
  // length of the window, and 0 gives an empty list.
  EXPECT_EQ(ok("app.ratingDays", {{"app", 1}, {"country", "us"}, {"days", 0}}).dump(),
            fmt::format(R"([{{"average":4.5,"count":3,"day":"{}"}}])", db::day_text(today)));
  EXPECT_EQ(ok("app.ratingDays", {{"app", 1}, {"country", "us"}}).size(), 2u);  // 90 days back
  // With 91 days all three rows are in, and element 1 is yesterday's, whose average is NULL.
  EXPECT_EQ(ok("app.ratingDays", {{"app", 1}, {"country", "us"}, {"days", 91}})[1]["average"],
            nullptr);
  EXPECT_EQ(ratings({"us"}, 0)->at("newPerDay"), json::array());
  EXPECT_EQ(ratings({"us"}, 3650)->at("newPerDay").size(), 3650u);

  for (std::int64_t days : {-1L, 3651L, std::numeric_limits<std::int64_t>::max()}) {
    // Both methods refuse the same range with the same message.
    for (auto answer : {ratings({"us"}, days),
                        call("app.ratingDays", {{"app", 1}, {"country", "us"}, {"days", days}})}) {
      ASSERT_FALSE(answer) << days;
      EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED") << days;
      EXPECT_EQ(answer.error().message, "A period covers 0 to 3650 days.") << days;
    }
  }
  // A single text is not taken as a list of one country. The detail begins with the name of the
  // bad argument.
  auto no_list = call("app.ratings", {{"app", 1}, {"countries", "us"}});
  ASSERT_FALSE(no_list);
  EXPECT_TRUE(no_list.error().detail.value_or("").starts_with("countries: "));
  auto fraction = ratings({"us"}, 2.5);
  ASSERT_FALSE(fraction);
  EXPECT_TRUE(fraction.error().detail.value_or("").starts_with("days: "));
}

}  // namespace
}  // namespace quorvix::engine::api
