/*
 * Seeds a product, a rival and their history by raw SQL, then checks the lines that the
 * "happenings" call answers with. The helpers take days as distances back from today_, so a test
 * lays down an older and a newer value and reads the sentence that the pair gives. Wording, order
 * and thresholds are checked through one large answer, the limits on the arguments through small
 * calls.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "db/day.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/api/tests/sql_rows.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

// Product 1 with its App Store app 1; competitor Acme (app 2).
class HappeningsMethod : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The product and the rival name their apps by row id, so the ids are written out here and the
    // tests can rely on 1 and 2.
    exec(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Habits: Daily',0),"
        "(2,'ios','200','Acme: Photo Editor',0);"
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0);"
        "INSERT INTO rivals (id,product_id,name,ios_app,created_at) VALUES (1,1,'Acme',2,0);");
  }

  void exec(std::string_view sql) { exec_sql(db(), sql); }

  // The change's id doubles as the second of its day, so two changes on one day still get
  // different times: id 1 is stored at day * 86400 + 1. The texts go between quotes as they are,
  // so they must hold no apostrophe.
  void change(int id, int app, std::int64_t days_ago, std::string_view what,
              std::string_view after) {
    const std::int64_t day = today_ - days_ago;
    exec(fmt::format("INSERT INTO page_changes VALUES ({},{},'us',{},{},'{}',NULL,'{}')", id, app,
                     day * 86400 + id, day, what, after));
  }

  void chart(std::string_view country, std::string_view kind, std::int64_t days_ago, int rank) {
    const std::int64_t day = today_ - days_ago;
    exec(fmt::format("INSERT INTO chart_checks VALUES ('{0}','{1}','6014',{2});", country, kind,
                     day));
    // Rank 0 stores the check without a rank: the chart was read and the app was not in it. That
    // is what lets 4 followed by 0 be told as "Out of top free".
    if (rank > 0) {
      exec(fmt::format("INSERT INTO chart_ranks VALUES (1,'{}','{}','6014',{},{})", country, kind,
                       day, rank));
    }
  }

  void rating(std::string_view country, std::int64_t days_ago, double average) {
    exec(fmt::format("INSERT INTO ratings VALUES (1,'{}',{},{},10,NULL)", country,
                     today_ - days_ago, average));
  }

  std::vector<std::string> texts(const json& lines) {
    std::vector<std::string> out;
    for (const json& line : lines) out.push_back(line["text"]);
    return out;
  }

  // Both parameters are json rather than typed, so that a test can also pass a wrong type, such as
  // "7" for days.
  json args(json countries, json days = 7) {
    return {
        {"product", 1}, {"app", 1}, {"countries", countries}, {"category", "6014"}, {"days", days}};
  }

  const std::int64_t today_ = db::day_of(kNow);
};

TEST_F(HappeningsMethod, TellsEachSentence) {
  change(1, 2, 1, "version", "Version 2.1");
  change(2, 2, 2, "subtitle", "Track your habits");
  chart("us", "free", 5, 12);
  chart("us", "free", 0, 9);  // up 3
  chart("us", "paid", 5, 12);
  chart("us", "paid", 0, 10);  // up 2: nothing
  chart("us", "grossing", 5, 9);
  chart("us", "grossing", 0, 12);  // down 3
  chart("de", "grossing", 5, 0);
  chart("de", "grossing", 1, 7);  // into
  chart("de", "free", 5, 4);
  chart("de", "free", 1, 0);  // out
  rating("us", 4, 4.504);
  rating("us", 1, 4.496);  // both 4.50: nothing
  rating("de", 4, 4.51);
  rating("de", 1, 4.49);

  const json got = ok("happenings", args({"us", "de"}));
  // The newest day comes first: two moves of today, four lines of yesterday, then the subtitle of
  // two days ago. A move of three places is told and one of two is not. Averages count as shown
  // with two decimals, so 4.51 to 4.49 makes a line.
  EXPECT_EQ(texts(got), (std::vector<std::string>{
                            "Up 3 places in top free, United States",
                            "Down 3 places in top grossing, United States",
                            "Acme released 2.1",
                            "Out of top free, Germany",
                            "Into top grossing at 7, Germany",
                            "Average in Germany went from 4.51 to 4.49",
                            "Acme: track your habits",
                        }));
  // A rival's line carries its app and no country, a line about the product's own rank the
  // reverse.
  EXPECT_EQ(got[2]["kind"], "rival");
  EXPECT_EQ(got[2]["app"]["id"], 2);
  EXPECT_EQ(got[2]["country"], nullptr);
  EXPECT_EQ(got[0]["kind"], "chart");
  EXPECT_EQ(got[0]["country"], "us");
  EXPECT_EQ(got[0]["app"], nullptr);
  EXPECT_EQ(got[0]["day"], db::day_text(today_));
}

TEST_F(HappeningsMethod, BoundsDaysAndNeedsTheApp) {
  change(1, 2, 0, "name", "Acme Pro");
  // Zero days still covers today, where the change lies; 0 and 3650 are the two ends of the
  // accepted range.
  EXPECT_EQ(ok("happenings", args({"us"}, 0)).size(), 1u);
  EXPECT_EQ(ok("happenings", args({"us"}, 3650)).size(), 1u);
  // Days may be left out, and a rival's change is told even with no country chosen.
  json defaults = {{"product", 1}, {"app", 1}, {"countries", json::array()}};
  EXPECT_EQ(ok("happenings", defaults).size(), 1u);

  struct Case {
    json args;
    const char* code;
  } cases[] = {
      {args({"us"}, -1), "VALIDATION_FAILED"},
      {args({"us"}, 3651), "VALIDATION_FAILED"},
      {args({"us"}, "7"), "VALIDATION_FAILED"},
      {args("us"), "VALIDATION_FAILED"},
      {{{"product", 1}, {"app", 9}, {"countries", json::array()}}, "NOT_FOUND"},
      {{{"app", 1}, {"countries", json::array()}}, "VALIDATION_FAILED"},
  };
  for (const Case& c : cases) {
    auto refused = call("happenings", c.args);
    // The assertion ends the test on an unexpected success, since error() may only be read from a
    // refusal.
    ASSERT_FALSE(refused) << c.args.dump();
    EXPECT_EQ(refused.error().code(), c.code) << c.args.dump();
  }
}

}  // namespace
}  // namespace quorvix::engine::api
