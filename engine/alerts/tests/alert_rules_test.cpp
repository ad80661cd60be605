/*
 * Feeds hand-made rank changes, reviews, page values and suggestions to the alert rules and
 * compares the rows they leave in alert_events. The fixture holds the store, the clock now_ and
 * the settings; own_product sets up the usual product, and stored reads the rows back as JSON. A
 * key is stored once per local day, so tests that loop over cases call forget in between, or an
 * earlier row would swallow the next. Rules changed with set_rule stay changed until the test
 * ends.
 */
#include "engine/alerts/alert_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/check_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;
using testing::kDay;
using testing::kNoon;
using testing::kToday;
using Ranked = db::RankState;

// Gives absent values as JSON null, the form in which the events hold them, so it serves both
// expected values and trace texts.
template <class T>
json opt(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

class AlertRulesTest : public testing::CheckFixture {
 protected:
  // Every stored event as {"key", "rule", "product", "channels", "event"}, oldest first.
  std::vector<json> stored() {
    // channels and event are stored as text; json() nests them, so that tests compare arrays and
    // objects and not quoted strings.
    const std::string rows = text(
        "SELECT json_group_array(json_object('key',key,'rule',rule,'product',product_id,"
        "'channels',json(channels),'event',json(event))) FROM (SELECT * FROM alert_events "
        "ORDER BY id)");
    return json::parse(rows).get<std::vector<json>>();
  }
  std::vector<json> stored_events() {
    std::vector<json> events;
    for (const json& row : stored()) events.push_back(row["event"]);
    return events;
  }
  std::vector<std::string> stored_keys() {
    std::vector<std::string> keys;
    for (const json& row : stored()) keys.push_back(row["key"]);
    return keys;
  }
  // The stored row itself is what blocks a repeat, so deleting it lets the same key be stored
  // again on the same day.
  void forget() { exec("DELETE FROM alert_events"); }

  // Replaces the whole rule. A Rule is written as its value followed by the computer, email and
  // telegram switches.
  void set_rule(const std::string& name, Rule rule) {
    engine_->settings.with([&](Settings& s) { s.alerts.rules[name] = rule; });
  }

  // Product 1 with App Store app 1 and Google Play app 2, tracking "habit" in "us".
  void own_product() {
    ios_ = app("ios", "100", "Habit Pro");
    play_ = app("play", "com.habit", "Habit Pro");
    // Must be the first product of the test, since the tracking below and many expected keys rely
    // on id 1. Alerts show the product's name "p1", not the store name "Habit Pro".
    product({.ios = ios_, .play = play_});
    query_ = query("habit");
    track(1, query_);
  }

  // Fits only events recorded while now_ is still on the starting day.
  std::string day_key(std::string_view key) { return fmt::format("{}:{}", key, kToday); }

  std::int64_t ios_ = 0, play_ = 0, query_ = 0;
};

TEST_F(AlertRulesTest, RecordsOncePerDayOnTheSwitchedOnChannels) {
  own_product();
  const json event = {{"type", "moved"}};
  set_rule("move", {5, true, false, true});
  ASSERT_TRUE(record_alert_event(*engine_, "move", "move:1:1", 1, event));
  // The same key on the same day with another event: the call succeeds, and the first event is the
  // one kept.
  ASSERT_TRUE(record_alert_event(*engine_, "move", "move:1:1", 1, {{"type", "other"}}));
  now_ += kDay;
  ASSERT_TRUE(record_alert_event(*engine_, "move", "move:1:1", 1, event));
  // A rule with its channels all off and, below, a rule that does not exist both succeed without a
  // row. Of the six calls three leave one.
  set_rule("top", {10, false, false, false});
  ASSERT_TRUE(record_alert_event(*engine_, "top", "top:1:1", 1, event));
  ASSERT_TRUE(record_alert_event(*engine_, "nosuchrule", "x:1", 1, event));
  set_rule("left", {0, true, true, true});
  ASSERT_TRUE(record_alert_event(*engine_, "left", "left:1:1", 1, event));

  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["key"], day_key("move:1:1"));
  EXPECT_EQ(rows[0]["event"], event);
  EXPECT_EQ(rows[0]["channels"], json::parse(R"(["computer","telegram"])"));
  EXPECT_EQ(rows[1]["key"], fmt::format("move:1:1:{}", kToday + 1));
  EXPECT_EQ(rows[2]["channels"], json::parse(R"(["computer","email","telegram"])"));
  EXPECT_EQ(rows[2]["rule"], "left");
}

TEST_F(AlertRulesTest, AppStoreRanksByTheDecisionTable) {
  own_product();
  constexpr std::optional<std::uint32_t> kOut;
  // Crossing place 10 counts however short the step: 12 to 8 is "top" and 10 to 11 is "out". Other
  // moves must reach the rule's value, so with 5 a change from 20 to 15 is raised and one to 17 is
  // not; with 0 a single place is enough. An app that turns up at 15 stays below the top 10 and
  // raises nothing. After never_checked or failed there is no earlier place to compare with, so
  // even place 3 raises nothing.
  struct Case {
    Ranked before;
    std::optional<std::uint32_t> now;
    double move;
    std::string_view key;  // empty: nothing raised
    json event;
  } cases[] = {
      {Ranked::not_in_results(50), 7, 5, "top", {{"from", nullptr}, {"to", 7}, {"top", 10}}},
      {Ranked::not_in_results(50), 15, 5, "", {}},
      {Ranked::ranked(3, 50), kOut, 5, "left", {{"from", 3}}},
      {Ranked::ranked(40, 50), kOut, 5, "left", {{"from", 40}}},
      {Ranked::ranked(12, 50), 8, 5, "top", {{"from", 12}, {"to", 8}, {"top", 10}}},
      {Ranked::ranked(10, 50), 11, 5, "out", {{"from", 10}, {"to", 11}, {"top", 10}}},
      {Ranked::ranked(20, 50), 14, 5, "move", {{"from", 20}, {"to", 14}}},
      {Ranked::ranked(20, 50), 15, 5, "move", {{"from", 20}, {"to", 15}}},
      {Ranked::ranked(20, 50), 17, 5, "", {}},
      {Ranked::ranked(4, 50), 3, 0, "move", {{"from", 4}, {"to", 3}}},
      {Ranked::never_checked(), 3, 5, "", {}},
      {Ranked::failed(3), 9, 5, "", {}},
  };
  for (const Case& c : cases) {
    forget();
    set_rule("move", {c.move, true, false, false});
    const db::RankState now = c.now ? Ranked::ranked(*c.now, 50) : Ranked::not_in_results(50);
    const db::RankChange changes[] = {{ios_, c.before, now}};
    ASSERT_TRUE(rival_rank_alerts(*engine_, query_, "habit", "us", changes));
    const auto rows = stored();
    SCOPED_TRACE(fmt::format("before {} now {}", json(c.before).dump(), json(now).dump()));
    if (c.key.empty()) {
      EXPECT_TRUE(rows.empty()) << rows.front().dump();
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    // The key is made of the alert's short name, the query and the product, followed by the day.
    EXPECT_EQ(rows[0]["key"], day_key(fmt::format("{}:{}:1", c.key, query_)));
    // Whole objects are compared, so a surplus field fails as well: "left" must carry no "to", and
    // "move" no "top".
    json expected = c.event;
    expected["app"] = "p1";
    expected["keyword"] = "habit";
    expected["country"] = "us";
    // Taken over from the stored row; this table pins the kind of alert through the key instead.
    expected["type"] = rows[0]["event"]["type"];
    EXPECT_EQ(rows[0]["event"], expected);
  }
}

TEST_F(AlertRulesTest, GooglePlayRanksByTheDecisionTable) {
  own_product();
  using Place = std::optional<std::uint32_t>;
  // Differs from the App Store table in two ways. Dropping out of the results from place 5 is
  // "left_top", and only from outside the top 10, as from 15, is it "left_results". With a move
  // value of 0, a step of one place from 30 to 29 stays silent.
  struct Case {
    Place before, now;
    double move;
    std::string_view type, key;  // empty: nothing raised
  } cases[] = {
      {12, 8, 5, "entered_top", "ptop"},
      {8, 12, 5, "left_top", "pout"},
      {30, 24, 5, "moved", "pmove"},
      {30, 26, 5, "", ""},
      {30, 29, 0, "", ""},
      {30, 28, 1, "moved", "pmove"},
      {std::nullopt, 5, 5, "entered_top", "ptop"},
      {std::nullopt, 15, 5, "", ""},
      {5, std::nullopt, 5, "left_top", "pout"},
      {15, std::nullopt, 5, "left_results", "pleft"},
  };
  for (const Case& c : cases) {
    forget();
    set_rule("move", {c.move, true, false, false});
    // PlayRankChange takes the new place before the old one, the reverse of RankChange. The App
    // Store app is put in to show that this rule passes over it.
    const db::PlayRankChange changes[] = {{ios_, 1, 2}, {play_, c.now, c.before}};
    ASSERT_TRUE(rank_alerts(*engine_, query_, "habit", "us", changes));
    const auto rows = stored();
    SCOPED_TRACE(fmt::format("{} -> {}", opt(c.before).dump(), opt(c.now).dump()));
    if (c.key.empty()) {
      EXPECT_TRUE(rows.empty()) << rows.front().dump();
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["key"], day_key(fmt::format("{}:{}:1", c.key, query_)));
    const json& event = rows[0]["event"];
    EXPECT_EQ(event["type"], c.type);
    EXPECT_EQ(event["app"], "p1 on Google Play");
    EXPECT_EQ(event["from"], opt(c.before));
    // Only "left_results" has no "to"; "left_top" holds it as null. "top" is present even for
    // "moved", unlike in the App Store events.
    if (c.type == "left_results") {
      EXPECT_FALSE(event.contains("to"));
    } else {
      EXPECT_EQ(event["to"], opt(c.now));
      EXPECT_EQ(event["top"], 10);
    }
  }
}

TEST_F(AlertRulesTest, GooglePlayNameIsCutToSixtyCharacters) {
  own_product();
  std::string name;
  // 55 letters and the five characters " on G" make 60. Each letter takes two bytes in UTF-8, so a
  // cut by bytes would end inside the name; the store suffix is added before the cut.
  for (int i = 0; i < 55; ++i) name += "\u00e9";
  exec(fmt::format("UPDATE products SET name='{}'", name));
  const db::PlayRankChange changes[] = {{play_, 3, std::nullopt}};
  ASSERT_TRUE(rank_alerts(*engine_, query_, "habit", "us", changes));
  ASSERT_EQ(stored_events().size(), 1u);
  EXPECT_EQ(stored_events()[0]["app"], name + " on G");
}

TEST_F(AlertRulesTest, RivalPassingNeedsBothPlacesToCross) {
  own_product();
  const std::int64_t rival_app = app("ios", "200", "Rival");
  rival(1, rival_app);
  // The key uses the id of the rivals row and not the app's id, so it has to be read back.
  const std::int64_t rival_id = std::stoll(text("SELECT id FROM rivals"));
  // The own app falls from 3 to 5 in both rounds. A rival going from 4 to 6 was behind and stays
  // behind, so nothing is stored; going from 4 to 2 it was behind and is now ahead. "mine" and
  // "theirs" are the new places.
  for (std::uint32_t rival_now : {6u, 2u}) {
    const db::RankChange changes[] = {
        {ios_, Ranked::ranked(3, 50), Ranked::ranked(5, 50)},
        {rival_app, Ranked::ranked(4, 50), Ranked::ranked(rival_now, 50)}};
    ASSERT_TRUE(rival_rank_alerts(*engine_, query_, "habit", "us", changes));
  }
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["key"], day_key(fmt::format("passed:{}:{}", query_, rival_id)));
  EXPECT_EQ(rows[0]["rule"], "passed");
  EXPECT_EQ(rows[0]["event"], json::parse(R"({"app":"p1","country":"us","keyword":"habit",
      "mine":5,"rival":"r","theirs":2,"type":"rival_passed"})"));
}

TEST_F(AlertRulesTest, OnlyTrackingActiveAppProductsGetRankAlerts) {
  own_product();
  const std::int64_t other = app("ios", "300", "Other");
  // The ids 2 to 4 follow from the order of these calls. Each of the three products misses one
  // condition, and the last two do track the query, so only being paused or an idea keeps them
  // out.
  product({.ios = other});                  // 2: does not track the query
  product({.ios = other, .paused = true});  // 3: paused
  product({.kind = "idea", .ios = other});  // 4: an idea
  for (std::int64_t p : {3, 4}) track(p, query_);
  // Both apps cross from 12 to 8, so the second would raise "top" too if one of its products
  // counted.
  const db::RankChange changes[] = {{ios_, Ranked::ranked(12, 50), Ranked::ranked(8, 50)},
                                    {other, Ranked::ranked(12, 50), Ranked::ranked(8, 50)}};
  ASSERT_TRUE(rival_rank_alerts(*engine_, query_, "habit", "us", changes));
  // The same crossing later that day is not stored again.
  now_ += 3600;
  ASSERT_TRUE(rival_rank_alerts(*engine_, query_, "habit", "us", changes));
  EXPECT_EQ(stored_keys(), std::vector<std::string>{day_key(fmt::format("top:{}:1", query_))});
}

TEST_F(AlertRulesTest, ReviewsAtMostTheRuleStarsAndYoungerThanFourDays) {
  own_product();
  product({.ios = ios_});  // shares the app: the key holds no product, so the first one wins
  auto review = [&](std::int64_t id, std::int64_t stars, std::int64_t at, std::string title) {
    db::Review r;
    r.id = id;
    r.app_id = ios_;
    r.country = "gb";
    r.stars = stars;
    r.title = std::move(title);
    r.at = at;
    return r;
  };
  // Longer than the 120 characters the event keeps of a title.
  const std::string long_title(130, 't');
  // The age limit is exclusive: a review of exactly four days is dropped, and one a second younger
  // passes. The default rule takes two stars and refuses three.
  const db::Review reviews[] = {
      review(1, 1, kNoon - kReviewAlertAge, "too old"),
      review(2, 1, kNoon - kReviewAlertAge + 1, long_title),
      review(3, 5, kNoon, "five stars"),
      review(4, 3, kNoon, "three stars"),
      review(5, 2, kNoon, "two stars"),
  };
  ASSERT_TRUE(review_alerts(*engine_, ios_, reviews));
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["key"], day_key("review:2"));
  EXPECT_EQ(rows[0]["product"], 1);
  EXPECT_EQ(rows[0]["event"], (json{{"type", "low_review"},
                                    {"app", "p1"},
                                    {"country", "gb"},
                                    {"stars", 1},
                                    {"title", long_title.substr(0, 120)}}));
  EXPECT_EQ(rows[1]["key"], day_key("review:5"));

  forget();
  set_rule("review", {3, true, false, false});
  // The Google Play app leads to the same product. With the value raised to 3 the three star
  // review comes in, while the five star one and the old one stay out.
  ASSERT_TRUE(review_alerts(*engine_, play_, reviews));
  EXPECT_EQ(stored_keys(), (std::vector<std::string>{day_key("review:2"), day_key("review:4"),
                                                     day_key("review:5")}));
}

TEST_F(AlertRulesTest, RatingDropsAndRivalPages) {
  own_product();
  const std::int64_t rival_app = app("ios", "200", "Rival");
  rival(1, rival_app);
  // A fall of 0.1 is enough for the default rule. The Google Play page further down falls by only
  // 0.05, and a page without averages has nothing to compare; neither stores a row.
  ASSERT_TRUE(page_alerts(*engine_, ios_, "us", 4.5, 4.4, {}));
  ASSERT_TRUE(page_alerts(*engine_, ios_, "de", 4.5, 3.0, {}));  // not a country of the product
  ASSERT_TRUE(page_alerts(*engine_, play_, "us", 4.46, 4.41, {}));
  ASSERT_TRUE(page_alerts(*engine_, play_, "us", std::nullopt, std::nullopt, {}));
  // Each changed field gets its own row and key, so a second field on the same day is not taken
  // for a repeat. The old and new values are not put into the event.
  const core::PageDiff diffs[] = {{"name", "A", "B"}, {"version", "1", "2"}};
  ASSERT_TRUE(page_alerts(*engine_, rival_app, "us", std::nullopt, std::nullopt, diffs));
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["key"], day_key(fmt::format("rating:{}:us", ios_)));
  EXPECT_EQ(rows[0]["event"], json::parse(R"({"app":"p1","country":"us","from":4.5,"to":4.4,
      "type":"rating_drop"})"));
  EXPECT_EQ(rows[1]["key"], day_key(fmt::format("rival:{}:name", rival_app)));
  EXPECT_EQ(rows[1]["event"], json::parse(R"({"rival":"r","type":"rival_changed","what":"name"})"));
  EXPECT_EQ(rows[2]["key"], day_key(fmt::format("rival:{}:version", rival_app)));

  forget();
  // Zero turns this rule off even with a channel on: a fall from 4.5 to 1.0 stores nothing. For
  // App Store moves zero means the opposite, that the smallest step counts.
  set_rule("rating", {0, true, false, false});
  ASSERT_TRUE(page_alerts(*engine_, ios_, "us", 4.5, 1.0, {}));
  EXPECT_TRUE(stored().empty());
}

TEST_F(AlertRulesTest, SuggestionsStartSoonerAndGone) {
  own_product();
  // The numbers are letters typed before the suggestion comes, so fewer is better: 5 to 3 is
  // sooner, while 3 to 5 raises nothing. An absent number means that the keyword is not suggested.
  struct Case {
    std::optional<std::int64_t> before, now;
    std::string_view type;  // empty: nothing raised
  } cases[] = {
      {5, 3, "suggest_sooner"},
      {3, 5, ""},
      {std::nullopt, 4, "suggest_started"},
      {4, std::nullopt, "suggest_gone"},
      {std::nullopt, std::nullopt, ""},
      {4, 4, ""},
  };
  for (const Case& c : cases) {
    forget();
    ASSERT_TRUE(suggest_alerts(*engine_, "habit", "us", c.before, c.now));
    ASSERT_TRUE(suggest_alerts(*engine_, "habit", "de", c.before, c.now));  // not tracked there
    const auto rows = stored();
    SCOPED_TRACE(fmt::format("{} -> {}", opt(c.before).dump(), opt(c.now).dump()));
    if (c.type.empty()) {
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_EQ(rows.size(), 1u);
    // The key names the country and the keyword but no product.
    EXPECT_EQ(rows[0]["key"], day_key(fmt::format("{}:us:habit", c.type)));
    EXPECT_EQ(rows[0]["event"], (json{{"type", c.type},
                                      {"app", "p1"},
                                      {"keyword", "habit"},
                                      {"country", "us"},
                                      {"from", opt(c.before)},
                                      {"to", opt(c.now)}}));
  }
}

TEST_F(AlertRulesTest, ChartsAndDevelopers) {
  own_product();
  // With the first product paused, the chart alert has to go to the second one, which shares the
  // app.
  exec("UPDATE products SET paused=1");
  product({.ios = ios_});  // 2, active
  // Both entries name the same app, and the key holds only app, country, kind and category, so at
  // most one row a day can come of them. It is the one with place 4.
  const ChartPlace entries[] = {{ios_, 4, false}, {ios_, 9, true}};
  ASSERT_TRUE(chart_alerts(*engine_, "free", "6001", "us", entries));

  // Developer news goes to the product it was followed from, even a paused one, on the
  // channels of the "rival" rule.
  exec("INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios','d1','Dev Co',1,0)");
  // Email alone is switched on, so the channels checked below prove that developer alerts read
  // this rule.
  set_rule("rival", {0, false, true, false});
  const db::DeveloperApp new_apps[] = {{"501", "Fresh"}};
  const db::DeveloperApp gone_apps[] = {{"502", "Stale"}};
  ASSERT_TRUE(developer_alerts(*engine_, "d1", new_apps, gone_apps));
  // A developer that is not followed is no error and stores nothing.
  ASSERT_TRUE(developer_alerts(*engine_, "unknown", new_apps, gone_apps));

  const auto rows = stored();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["key"], day_key(fmt::format("chart:{}:us:free:6001", ios_)));
  EXPECT_EQ(rows[0]["product"], 2);
  EXPECT_EQ(rows[0]["event"], json::parse(R"({"app":"p2","chart":"top free","country":"us",
      "to":4,"type":"entered_chart"})"));
  EXPECT_EQ(rows[1]["key"], day_key("dev_new:501"));
  EXPECT_EQ(rows[1]["product"], 1);
  EXPECT_EQ(rows[1]["channels"], json::parse(R"(["email"])"));
  // "app" is here the developer's new app, not the product that receives the alert.
  EXPECT_EQ(rows[1]["event"],
            json::parse(R"({"app":"Fresh","developer":"Dev Co","type":"developer_new_app"})"));
  EXPECT_EQ(rows[2]["key"], day_key("dev_gone:502"));
  EXPECT_EQ(rows[2]["event"]["type"], "developer_gone_app");
}

TEST(AlertRules, EarlierDayReadingOnly) {
  // The local day of kNoon depends on the time zone; pinning it to UTC makes it kToday. A reading
  // of that same day is refused, since only an earlier day may serve for comparison.
  quorvix::testing::ScopedTz utc("UTC");
  const db::Reach yesterday{kToday - 1, 4, 2};
  EXPECT_EQ(earlier_day_list(yesterday, kNoon), yesterday);
  EXPECT_EQ(earlier_day_list(db::Reach{kToday, 4, 2}, kNoon), std::nullopt);
  EXPECT_EQ(earlier_day_list(std::nullopt, kNoon), std::nullopt);
}

}  // namespace
}  // namespace quorvix::engine
