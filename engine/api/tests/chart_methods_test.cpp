/*
 * Tests the three chart calls: one app's places over time, a category's current lists, and the
 * movers between two days. Helpers write chart rows straight into the tables, with days counted
 * back from the fixture's fixed clock, so every expected date and rank follows from the rows. The
 * tests then read the JSON answers and, for the current lists, the jobs and events a call leaves
 * behind. Chart kinds come back in the order free, grossing, paid.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "db/day.h"
#include "db/library/pages.h"
#include "engine/api/chart_answers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/api/tests/sql_rows.h"
#include "testing/log_capture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class ChartMethods : public ApiTest {
 protected:
  // The base must open the engine before rows can be written. App 1 is the one the app.charts
  // tests ask about; the others fill the lists around it.
  void SetUp() override {
    ApiTest::SetUp();
    exec(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','100','Habits',0),"
        "(2,'ios','200','Acme',0),(3,'ios','300','Zen',0),(4,'ios','400','Calm',0),"
        "(5,'ios','500','Flow',0)");
  }

  void exec(std::string_view sql) { exec_sql(db(), sql); }

  std::int64_t count(std::string_view sql) { return count_sql(db(), sql); }

  // Key 100 is app 1 of the rows above. Saving again replaces the categories of the earlier page.
  void page(std::vector<core::Category> categories, std::optional<std::string> price = "Free",
            std::string_view country = "us") {
    core::AppInfo info;
    info.key = "100";
    info.name = "Habits";
    info.price = std::move(price);
    info.categories = std::move(categories);
    ASSERT_TRUE(db::save_page(db(), country, info, nullptr, kNow));
  }

  // A check of the chart `days_ago`; with a rank, app 1's place in it.
  void check(std::string_view country, std::string_view kind, std::int64_t days_ago,
             std::optional<int> rank = std::nullopt, std::string_view category = "6014") {
    const std::int64_t day = today_ - days_ago;
    exec(fmt::format("INSERT INTO chart_checks VALUES ('{}','{}','{}',{})", country, kind, category,
                     day));
    // The check and the rank are separate rows, so "looked, but the app was not there" can be told
    // from "never looked".
    if (rank) {
      exec(fmt::format("INSERT INTO chart_ranks VALUES (1,'{}','{}','{}',{},{})", country, kind,
                       category, day, *rank));
    }
  }

  // The apps are pairs of app id and number of ratings, in rank order. The last column, 40, is the
  // median that the answers give back.
  void stored_list(std::string_view kind, std::int64_t at, std::string_view apps = "[[2,50]]") {
    exec(fmt::format("INSERT INTO charts VALUES ('us','{}','6014',{},'{}',40)", kind, at, apps));
  }

  // An entry is an app id or a pair of id and release date; its position in the list is its rank.
  void day_list(std::string_view kind, std::int64_t days_ago, std::string_view apps) {
    exec(fmt::format("INSERT INTO chart_days VALUES ('us','{}','6014',{},'{}')", kind,
                     today_ - days_ago, apps));
  }

  // Called with {} the arguments are null, and setting the first key turns them into an object.
  // The countries and country are filled in only where a test has not chosen its own.
  json app_charts(json args) {
    args["app"] = 1;
    if (!args.contains("countries")) args["countries"] = {"us"};
    if (!args.contains("country")) args["country"] = "us";
    return ok("app.charts", args);
  }

  const std::int64_t today_ = db::day_of(kNow);
};

TEST(PaidPrice, ANonZeroDigitMakesAPaidApp) {
  struct Case {
    std::optional<std::string> price;
    bool paid;
  } cases[] = {{std::nullopt, false}, {"Free", false}, {"0,00 \u20ac", false}, {"$0.00", false},
               {"1,99 \u20ac", true}, {"$10", true},   {"Gratis 0", false},    {"\u00a50.9", true}};
  // No currency or decimal sign has to be understood: "$0.00" has only zeros and is free, while
  // the 9 in "¥0.9" is enough to make the app paid.
  for (const Case& c : cases) EXPECT_EQ(paid_price(c.price), c.paid) << c.price.value_or("null");
}

TEST_F(ChartMethods, AppChartsChoosesTheCategory) {
  EXPECT_EQ(app_charts({}), json(nullptr));  // no stored page
  page({{"6014", "Games"}, {"7001", "Action"}, {"36", "Apps"}});
  EXPECT_EQ(app_charts({})["category"], "6014");
  EXPECT_EQ(app_charts({})["categoryName"], "Games");
  EXPECT_EQ(app_charts({{"category", "7001"}})["category"], "7001");
  // A category the app's page does not have falls back to the default choice instead of failing.
  EXPECT_EQ(app_charts({{"category", "9999"}})["category"], "6014");
  EXPECT_EQ(app_charts({{"category", nullptr}})["category"], "6014");
  EXPECT_EQ(app_charts({})["categories"].size(), 3u);
  page({{"36", "Apps"}, {"601", "Short"}, {"50144", "Long"}});
  // Ids of two, three and five digits are all passed over as a default, so there is no chart to
  // show. The next line shows that one of them can still be asked for by its id.
  EXPECT_EQ(app_charts({}), json(nullptr));
  EXPECT_EQ(app_charts({{"category", "36"}})["category"], "36");
}

TEST_F(ChartMethods, AppChartsPointsDaysAndCountries) {
  page({{"6014", "Games"}});
  check("us", "free", 2, 4);
  check("us", "free", 1);  // checked without the app
  check("us", "paid", 0, 10);

  const json three = app_charts({{"days", 3}});
  EXPECT_EQ(three["from"], db::day_text(today_ - 2));
  ASSERT_EQ(three["lines"].size(), 3u);
  // Points run from the oldest day to today: rank 4 two days ago, 0 for yesterday's check without
  // the app, null for today, which has no check. "now" is today's point, and "checked" is true
  // although the only checks are older.
  EXPECT_EQ(
      three["lines"][0],
      (json{{"kind", "free"}, {"points", {4, 0, nullptr}}, {"now", nullptr}, {"checked", true}}));
  EXPECT_EQ(three["lines"][1], (json{{"kind", "grossing"},
                                     {"points", {nullptr, nullptr, nullptr}},
                                     {"now", nullptr},
                                     {"checked", false}}));
  EXPECT_EQ(three["lines"][2]["now"], 10);

  const json one = app_charts({{"days", 1}});
  EXPECT_EQ(one["from"], db::day_text(today_));
  for (const json& line : one["lines"]) EXPECT_EQ(line["points"].size(), 1u);
  // With a single day the first and last rank are the same, so the change is 10 - 10 = 0. The free
  // chart has no rank in that day, which gives null, not 0.
  EXPECT_EQ(one["countries"][0]["paidChange"], 0);
  EXPECT_EQ(one["countries"][0]["freeChange"], nullptr);

  // The first day is today - days + 1: 3 days start at today - 2, 1 day at today, and 0 days at
  // tomorrow, which leaves no points.
  const json zero = app_charts({{"days", 0}});
  EXPECT_EQ(zero["from"], db::day_text(today_ + 1));
  for (const json& line : zero["lines"]) EXPECT_EQ(line["points"], json::array());

  // The nearest values outside the allowed 0 to 3650.
  for (json days : {json(-1), json(3651)}) {
    auto refused =
        call("app.charts", {{"app", 1}, {"countries", {"us"}}, {"country", "us"}, {"days", days}});
    ASSERT_FALSE(refused) << days;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED");
  }
}

TEST_F(ChartMethods, AppChartsCountryOrderChangesAndTheListAround) {
  // The price makes this a paid app, so the list around it must come from the paid chart. The free
  // list stored below would give app 4 instead.
  page({{"6014", "Games"}}, "$1.99");
  check("fr", "free", 9, 10);
  check("fr", "free", 0, 4);
  check("us", "free", 0);
  stored_list("paid", kNow, "[[2,50],[99,7],[3,null]]");  // app 99 has no row
  stored_list("free", kNow, "[[4,1]]");

  // The capture has to exist before the call, or the warning about app 99 would be missed.
  testing::LogCapture log;
  const json got = app_charts({{"countries", {"de", "us", "fr"}}, {"days", 10}});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "warning chart entry 2 passed over: app 99 has no row\n");
  std::vector<std::string> order;
  for (const json& row : got["countries"]) order.push_back(row["country"]);
  // The order asked for was de, us, fr. The country with a rank comes first, then the one checked
  // without the app, then the one never checked.
  EXPECT_EQ(order, (std::vector<std::string>{"fr", "us", "de"}));
  EXPECT_EQ(got["countries"][0]["free"], 4);
  // Ten days reach back to the check nine days ago: from rank 10 to rank 4 is 10 - 4 = 6, so a
  // climb is positive.
  EXPECT_EQ(got["countries"][0]["freeChange"], 6);
  EXPECT_EQ(got["countries"][0]["checked"], true);
  EXPECT_EQ(got["countries"][1]["checked"], true);
  EXPECT_EQ(got["countries"][2]["checked"], false);

  EXPECT_EQ(got["paidApp"], true);
  EXPECT_EQ(got["median"], 40);
  ASSERT_EQ(got["around"].size(), 2u);
  EXPECT_EQ(got["around"][0]["rank"], 1);
  EXPECT_EQ(got["around"][0]["ratings"], 50);
  // The entry passed over keeps its place, so Zen is still third and does not move up to second.
  EXPECT_EQ(got["around"][1]["rank"], 3);
  EXPECT_EQ(got["around"][1]["app"]["name"], "Zen");
  EXPECT_EQ(got["around"][1]["ratings"], nullptr);
}

TEST_F(ChartMethods, ChartsQueuesWhatIsMissingOrOld) {
  struct Case {
    const char* name;
    // When each list was fetched; empty means none is stored.
    std::optional<std::int64_t> free_at, paid_at, grossing_at;
    std::int64_t jobs;
    bool waiting;
  } cases[] = {
      {"never fetched", std::nullopt, std::nullopt, std::nullopt, 3, true},
      {"all yesterday", kNow - 86400, kNow - 86400, kNow - 86400, 3, true},
      {"grossing old", kNow, kNow, kNow - 86400, 1, true},
      {"all today", kNow, kNow, kNow, 0, false},
  };
  for (const Case& c : cases) {
    // Without this, jobs and lists of the case before would change the counts.
    exec("DELETE FROM charts; DELETE FROM jobs;");
    if (c.free_at) stored_list("free", *c.free_at);
    if (c.paid_at) stored_list("paid", *c.paid_at);
    if (c.grossing_at) stored_list("grossing", *c.grossing_at);
    // The call below sends one event for each job it queues, so earlier events must go first.
    clear_events();
    const json got = ok("charts", {{"country", "us"}, {"category", "6014"}});
    EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE kind='chart' AND priority=0 AND "
                    "run_id IS NULL"),
              c.jobs)
        << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(event_types().size()), c.jobs) << c.name;
    EXPECT_EQ(got["waiting"], c.waiting) << c.name;
    // A list from yesterday is still answered while its replacement is waiting; only a list never
    // fetched is null.
    EXPECT_EQ(got["free"].is_null(), !c.free_at) << c.name;
    EXPECT_EQ(got["country"], "us");
    EXPECT_EQ(got["category"], "6014");
  }
  const json today = ok("charts", {{"country", "us"}, {"category", "6014"}});
  EXPECT_EQ(today["free"]["apps"][0]["app"]["name"], "Acme");
  EXPECT_EQ(today["free"]["median"], 40);
  EXPECT_EQ(today["free"]["kind"], "free");

  // Asked again before the jobs ran: the same keys, nothing new.
  exec("DELETE FROM charts; DELETE FROM jobs;");
  ok("charts", {{"country", "us"}, {"category", "6014"}});
  ok("charts", {{"country", "us"}, {"category", "6014"}});
  // Three jobs for the three kinds, not six: the second call found the first call's jobs still
  // waiting.
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 3);
}

// The country must be the table's lower-case code, and the category digits only.
TEST_F(ChartMethods, ChartsChecksCountryAndCategoryFirst) {
  struct Case {
    const char* country;
    const char* category;
  } cases[] = {{"xx", "6014"}, {"US", "6014"}, {"us", "60a4"}, {"us", "6014&x=1"}, {"", "6014"}};
  for (const Case& c : cases) {
    auto refused = call("charts", {{"country", c.country}, {"category", c.category}});
    ASSERT_FALSE(refused) << c.country << " " << c.category;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED");
  }
  // Counted before the valid call below, which may queue jobs of its own.
  EXPECT_EQ(count("SELECT count(*) FROM jobs"), 0);
  EXPECT_TRUE(ok("charts", {{"country", "us"}, {"category", ""}}).is_object());
}

TEST_F(ChartMethods, MoversClampTheDays) {
  // The list from 61 days ago lies just outside the longest period, the one from 60 days ago just
  // inside. Nothing is stored between 60 days ago and yesterday, so a case reads either two lists
  // or three.
  day_list("free", 61, "[2]");
  day_list("free", 60, "[3]");
  day_list("free", 1, "[4]");
  day_list("free", 0, "[5]");
  struct Case {
    json days;
    std::int64_t read;
    std::string from;
  } cases[] = {
      {0, 2, db::day_text(today_ - 1)},       {-5, 2, db::day_text(today_ - 1)},
      {nullptr, 2, db::day_text(today_ - 1)}, {365, 3, db::day_text(today_ - 60)},
      {90, 3, db::day_text(today_ - 60)},
  };
  // Zero and negative days still reach back to yesterday, which reads 2 lists. 90 and 365 are cut
  // to 60 days and read the lists of 60, 1 and 0 days ago.
  for (const Case& c : cases) {
    json args = {{"country", "us"}, {"category", "6014"}};
    // A null in the table stands for leaving the argument out.
    if (!c.days.is_null()) args["days"] = c.days;
    const json got = ok("charts.movers", args);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["kind"], "free");
    EXPECT_EQ(got[1]["kind"], "grossing");
    EXPECT_EQ(got[2]["kind"], "paid");
    EXPECT_EQ(got[0]["daysRead"], c.read) << c.days;
    EXPECT_EQ(got[0]["from"], c.from) << c.days;
    EXPECT_EQ(got[0]["to"], db::day_text(today_));
    // A kind without any stored list still has its entry, with no first day.
    EXPECT_EQ(got[1]["from"], nullptr);
  }
}

TEST_F(ChartMethods, MoversSortEachList) {
  exec(
      "INSERT INTO apps (id,store,key,name,seen_at) VALUES (6,'ios','600','A6',0),"
      "(7,'ios','700','A7',0),(8,'ios','800','A8',0),(9,'ios','900','A9',0),"
      "(10,'ios','1000','A10',0),(11,'ios','1100','A11',0),(12,'ios','1200','A12',0)");
  // Here each app's id is also its rank, so the earlier place can be read straight from the id.
  day_list("free", 5, "[1,2,3,4,5,6,7,8,9,10,11,12]");
  // 12 climbs 7 places, 9 six; 1 falls 11; 4 stays; 13 has no row and is passed over.
  day_list("free", 0, "[2,3,9,4,12,5,13,[14,\"2024-01-02\"],6,7,8,1]");
  // The row for app 14 has to be there before the call, or its entry would be passed over like
  // that of 13.
  exec("INSERT INTO apps (id,store,key,name,seen_at) VALUES (14,'ios','1400','A14',0)");
  const json got = ok("charts.movers", {{"country", "us"}, {"category", "6014"}, {"days", 7}});
  auto ids = [&](const char* list) {
    std::vector<std::int64_t> out;
    for (const json& m : got[0][list]) out.push_back(m["app"]["id"]);
    return out;
  };
  // Sorted by places climbed: 12 goes from 12 to 5, 9 from 9 to 3, and 2 and 3 one place each. Of
  // those two, the one now higher comes first.
  EXPECT_EQ(ids("up"), (std::vector<std::int64_t>{12, 9, 2, 3}));
  // The biggest fall is first: app 1 drops from 1 to 12. Apps 6, 7 and 8 fall equally far and keep
  // their order, and 5 loses only one place. App 4 has not moved and is in no list.
  EXPECT_EQ(ids("down"), (std::vector<std::int64_t>{1, 6, 7, 8, 5}));
  EXPECT_EQ(ids("new"), std::vector<std::int64_t>{14});
  EXPECT_EQ(ids("gone"), (std::vector<std::int64_t>{10, 11}));
  // The app is copied from the answer itself, so this checks only the ranks and the release date,
  // which is null for an entry that is a plain id.
  EXPECT_EQ(
      got[0]["up"][0],
      (json{{"app", got[0]["up"][0]["app"]}, {"before", 12}, {"now", 5}, {"released", nullptr}}));
  EXPECT_EQ(got[0]["new"][0]["released"], "2024-01-02");
  EXPECT_EQ(got[0]["new"][0]["before"], nullptr);
  EXPECT_EQ(got[0]["gone"][0]["now"], nullptr);
}

}  // namespace
}  // namespace quorvix::engine::api
