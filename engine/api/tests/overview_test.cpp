/*
 * Checks the overview answer: the five lists of keyword moves, the spread, the chart places and
 * the competitors' changes. One test calls move_kind() directly on pairs of standings; the others
 * write rows with SQL and ask for "overview". SetUp() lays down the products, apps and
 * competitors, on which moved() and rival_change() then build. Days are counted back from today_,
 * the day of kNow, so the results do not depend on the real date.
 */
#include "engine/api/overview.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "db/day.h"
#include "db/library/pages.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/api/tests/sql_rows.h"

namespace quorvix::engine::api {
namespace {

using db::RankState;
using nlohmann::json;

// Product 1 ("us" then "de") tracks keywords for its App Store app 1, watched for 60 days;
// its competitor Acme is app 2.
class OverviewTest : public ApiTest {
 protected:
  // The base SetUp() runs first because exec() needs its database. Both products have app 2 as a
  // competitor, so one change of that app shows once for each product.
  void SetUp() override {
    ApiTest::SetUp();
    exec(fmt::format(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Habits',0),"
        "(2,'ios','200','Acme',0);"
        "INSERT INTO products (id,kind,name,ios_app,created_at) VALUES (1,'app','Habits',1,0),"
        "(2,'idea','Someday',NULL,0);"
        "INSERT INTO product_countries VALUES (1,'us',0),(1,'de',1);"
        "INSERT INTO rivals (id,product_id,name,ios_app,created_at) VALUES (1,1,'Acme',2,0),"
        "(2,2,'Acme',2,0);"
        "INSERT INTO watched VALUES (1,{})",
        today_ - 60));
  }

  void exec(std::string_view sql) { exec_sql(db(), sql); }

  // A keyword of product 1 in "us", checked `days` ago and today with those places of app 1.
  void moved(std::int64_t id, std::optional<int> before, std::optional<int> now,
             std::int64_t days = 7) {
    // One id serves as keyword, query and tracked row, so "kw5" is also query 5. Both days get a
    // check even when a place is missing: that makes the keyword "not in the results" on that day,
    // not "never checked".
    exec(
        fmt::format("INSERT INTO keywords VALUES ({0},'kw{0}','kw{0}');"
                    "INSERT INTO queries VALUES ({0},{0},'us','iphone');"
                    "INSERT INTO tracked (id,product_id,query_id,added_at) VALUES ({0},1,{0},0);"
                    "INSERT INTO checks VALUES ({0},{1},100,NULL,1,X''),({0},{2},100,NULL,1,X'');",
                    id, today_ - days, today_));
    if (before)
      exec(fmt::format("INSERT INTO ranks VALUES ({},1,{},{})", id, today_ - days, *before));
    if (now) exec(fmt::format("INSERT INTO ranks VALUES ({},1,{},{})", id, today_, *now));
  }

  // Writes a new name for app 2, the competitor's app, timed at the start of that day. The id goes
  // into the name, so change 1 reads "Acme 1".
  void rival_change(std::int64_t id, std::int64_t days_ago) {
    const std::int64_t day = today_ - days_ago;
    exec(fmt::format("INSERT INTO page_changes VALUES ({},2,'us',{},{},'name',NULL,'Acme {}')", id,
                     day * 86400, day, id));
  }

  // The keyword ids of a list, in order.
  static std::vector<std::string> texts(const json& moves) {
    std::vector<std::string> out;
    for (const json& m : moves) out.push_back(m["text"].get<std::string>());
    return out;
  }

  const std::int64_t today_ = db::day_of(kNow);
};

// The top ends at place 10, and crossing that line outranks the direction: 11 to 10 is Entered,
// not Up. Moves that stay on one side are Up or Down, so 30 to 12 is Up. A keyword that appears at
// 15 from nowhere has no kind, and neither has a pair with a day that was never checked or failed.
TEST(OverviewMoveKind, SortsEachPairOfStandings) {
  const RankState out = RankState::not_in_results(100);
  auto at = [](std::uint32_t rank) { return RankState::ranked(rank, 100); };
  struct Case {
    RankState before, now;
    std::optional<MoveKind> kind;
  } cases[] = {
      {at(11), at(10), MoveKind::Entered},
      {at(10), at(11), MoveKind::LeftTop},
      {out, at(4), MoveKind::Entered},
      {out, at(15), std::nullopt},
      {out, out, std::nullopt},
      {at(8), at(5), MoveKind::Up},
      {at(30), at(12), MoveKind::Up},
      {at(3), at(7), MoveKind::Down},
      {at(4), at(4), std::nullopt},
      {at(5), out, MoveKind::Gone},
      {RankState::never_checked(), at(3), std::nullopt},
      {at(3), RankState::failed(3), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(move_kind(c.before, c.now), c.kind)
        << c.before.rank << " " << c.now.rank << " " << static_cast<int>(c.now.kind);
  }
}

TEST_F(OverviewTest, FillsAndSortsTheFiveLists) {
  moved(1, 11, 10);            // entered, change 1
  moved(2, 10, 11);            // left the top, change -1
  moved(3, std::nullopt, 4);   // entered without a change: after those with one
  moved(4, std::nullopt, 15);  // in no list
  moved(5, 14, 9);             // entered, change 5: first
  moved(6, 8, 5);              // up 3, now 5
  moved(7, 6, 3);              // up 3, now 3: before 6
  moved(8, 20, 15);            // up 5: first
  moved(9, 3, 7);              // down
  moved(10, 5, std::nullopt);  // gone
  moved(11, 4, 4);             // no move

  const json got = ok("overview");
  // Change is the earlier place minus the present one, so a gain is positive: 14 to 9 is 5 and
  // comes before 11 to 10, which is 1.
  EXPECT_EQ(texts(got["entered"]), (std::vector<std::string>{"kw5", "kw1", "kw3"}));
  // kw7 and kw6 both rose by 3; the better place today, 3 against 5, puts kw7 first.
  EXPECT_EQ(texts(got["up"]), (std::vector<std::string>{"kw8", "kw7", "kw6"}));
  EXPECT_EQ(texts(got["down"]), std::vector<std::string>{"kw9"});
  EXPECT_EQ(texts(got["gone"]), std::vector<std::string>{"kw10"});
  EXPECT_EQ(texts(got["leftTop"]), std::vector<std::string>{"kw2"});
  // Without "days" the comparison goes back seven days.
  EXPECT_EQ(got["from"], db::day_text(today_ - 7));

  const json& first = got["entered"][1];
  EXPECT_EQ(first["before"], 11);
  EXPECT_EQ(first["now"], 10);
  EXPECT_EQ(first["change"], 1);
  EXPECT_EQ(first["platform"], "iphone");
  EXPECT_EQ(first["country"], "us");
  EXPECT_EQ(first["productId"], 1);
  // The trend has 30 entries although the keyword was checked on only two days.
  EXPECT_EQ(first["trend"].size(), 30u);
  EXPECT_EQ(got["entered"][2]["before"], nullptr);
  EXPECT_EQ(got["entered"][2]["change"], nullptr);
  EXPECT_EQ(got["leftTop"][0]["change"], -1);

  // Only the app product has a spread, and its count takes in all 11 tracked keywords, also those
  // that are in no list.
  ASSERT_EQ(got["spread"].size(), 1u);
  EXPECT_EQ(got["spread"][0]["productId"], 1);
  EXPECT_EQ(got["spread"][0]["keywords"], 11);
}

TEST_F(OverviewTest, DaysZeroAndThreeAndTheRivalWindow) {
  // Checked two days ago and today. The three-day overview still finds the move, so the earlier
  // check need not fall on the first day of the period.
  moved(1, 11, 10, 2);
  rival_change(1, 5);
  rival_change(2, 9);

  const json three = ok("overview", {{"product", 1}, {"days", 3}});
  EXPECT_EQ(three["from"], db::day_text(today_ - 3));
  EXPECT_EQ(texts(three["entered"]), std::vector<std::string>{"kw1"});
  ASSERT_EQ(three["rivals"].size(), 1u);  // seven days, not three
  EXPECT_EQ(three["rivals"][0]["text"], "Name is now \u201cAcme 1\u201d");
  EXPECT_EQ(three["rivals"][0]["rivalId"], 1);
  EXPECT_EQ(three["rivals"][0]["app"]["id"], 2);

  // With zero days the period starts and ends today, so there is nothing to compare. The
  // competitors keep their window of seven days and still show the change from five days ago.
  const json zero = ok("overview", {{"product", 1}, {"days", 0}});
  EXPECT_EQ(zero["from"], db::day_text(today_));
  for (const char* list : {"entered", "up", "down", "gone", "leftTop"}) {
    EXPECT_EQ(zero[list], json::array()) << list;
  }
  EXPECT_EQ(zero["rivals"].size(), 1u);
  // A period longer than seven days widens the competitors' window as well, which brings in the
  // change from nine days ago.
  EXPECT_EQ(ok("overview", {{"product", 1}, {"days", 30}})["rivals"].size(), 2u);
  EXPECT_EQ(ok("overview", {{"days", 30}})["rivals"].size(), 4u);  // both products

  // An idea: no spread, charts or moves, and its competitors' changes still show.
  const json idea = ok("overview", {{"product", 2}, {"days", 3}});
  EXPECT_EQ(idea["spread"], json::array());
  EXPECT_EQ(idea["entered"], json::array());
  EXPECT_EQ(idea["rivals"].size(), 1u);
  EXPECT_EQ(idea["rivals"][0]["productId"], 2);

  // One value below the range, one above it, and a number given as text.
  for (json days : {json(-1), json(3651), json("7")}) {
    auto refused = call("overview", {{"days", days}});
    ASSERT_FALSE(refused) << days;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED") << days;
  }
}

TEST_F(OverviewTest, ChartPlacesOfTheFirstGenreToday) {
  core::AppInfo info;
  info.key = "100";
  info.name = "Habits";
  // Genre 6014 is the one used: "36" before it is passed over, and 7001 after it is ignored, so
  // the place 2 stored for 7001 must not appear.
  info.categories = {{"36", "Apps"}, {"6014", "Games"}, {"7001", "Action"}};
  ASSERT_TRUE(db::save_page(db(), "us", info, nullptr, kNow));
  exec(fmt::format(
      "INSERT INTO chart_checks VALUES ('us','free','6014',{0}),('us','paid','6014',{0}),"
      "('de','free','6014',{0}),('us','free','7001',{0});"
      "INSERT INTO chart_ranks VALUES (1,'us','free','6014',{0},5),(1,'us','free','7001',{0},2);",
      today_));
  const json got = ok("overview");
  // "paid" was checked without a place and "grossing" was not checked at all; both come out as
  // null. "de" was checked too, but app 1 has no place there, so it gets no row.
  EXPECT_EQ(got["charts"], json::array({json{{"productId", 1},
                                             {"country", "us"},
                                             {"free", 5},
                                             {"grossing", nullptr},
                                             {"paid", nullptr}}}));
}

}  // namespace
}  // namespace quorvix::engine::api
