/*
 * Covers the competitor views: sides compares a product's own app with its rivals, shared lists
 * the keywords where two apps meet, and spread counts a product's ranks. ratings_per_year is
 * tested directly, without a database. The tests fill the database with apps, pages, ratings,
 * chart rows and search answers, then check the rows that come back. An app appears in search
 * answers by the number in its store key, such as 100, and not by its database id, so the keys
 * given to store_app must match the ids given to answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/app_info.h"
#include "db/day.h"
#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/pages.h"
#include "db/library/products.h"
#include "db/library/rivals.h"
#include "db/observations/search_results.h"
#include "engine/api/competitors.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class CompetitorMethods : public ApiTest {
 protected:
  // Either app may be missing. A failure is reported and answers 0, so the test goes on with an id
  // of 0.
  std::int64_t add_product(std::optional<std::int64_t> ios, std::optional<std::int64_t> play) {
    auto id =
        db::add_product(db(), db::NewProduct{"app", "Habits", "", "", ios, play, {"us"}}, kNow);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }

  // Answers the id of the rival entry, which is what rivalId holds in the rows; the id of the app
  // is a different number.
  std::int64_t add_rival(std::int64_t product, std::int64_t app) {
    auto added = db::add_rival(db(), product, app, "you", kNow);
    EXPECT_TRUE(added);
    return added ? added->rival_id : 0;
  }

  // Runs a script of one or more statements for rows that the tests write directly. A failure
  // prints the error and the script, but ends just this helper and not the test.
  void exec(const std::string& sql) {
    auto ran = db().write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }

  // The store and key must equal those given to store_app, or the page belongs to another app.
  // Pages are saved for "us", so the tests ask for that country.
  void save_page(core::StoreKind store, std::string key, std::vector<core::Category> categories) {
    core::AppInfo info;
    info.store = store;
    info.key = std::move(key);
    info.name = "Stored";
    info.developer = "Acme";
    info.categories = std::move(categories);
    ASSERT_TRUE(db::save_page(db(), "us", info, nullptr, kNow));
  }

  // The day is a day number like today_, not a time in seconds. The count is the total number of
  // ratings on that day, so growth is the difference between two rows.
  void rating(std::int64_t app, std::int64_t day, std::int64_t count) {
    exec(fmt::format("INSERT INTO ratings VALUES ({},'us',{},4.5,{},NULL)", app, day, count));
  }

  // Tracks the keywords for the product in "us" on the iPhone; answers their queries.
  std::vector<std::int64_t> track(std::int64_t product, std::vector<std::string> texts) {
    std::vector<std::string> us = {"us"};
    auto added =
        db::add_tracked_keywords(db(), product, texts, us, core::Platform::Iphone, "you", kNow);
    EXPECT_TRUE(added);
    std::vector<std::int64_t> out;
    // Looking the ids up by text keeps them in the order of texts, so the tests can index them by
    // keyword.
    for (const std::string& text : texts) out.push_back(query(text));
    return out;
  }

  // Also works for a text that no product tracks, which the shared test uses for its untracked
  // keywords.
  std::int64_t query(std::string_view text) {
    auto id = db::query_id_for(db(), text, "us", core::Platform::Iphone);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }

  // The position in ids is the rank: {300, 200, 100} puts app 100 third.
  void answer(std::int64_t query_id, std::vector<std::uint64_t> ids) {
    db::SearchAnswer a;
    a.ids = std::move(ids);
    a.at = kNow - 60;
    ASSERT_TRUE(db::record_search_result(db(), query_id, a, std::nullopt, kNow));
  }

  const std::int64_t today_ = db::day_of(kNow);
};

TEST(RatingsPerYear, NeedsSevenDaysAndNeverOverflows) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The result is (most - fewest) * 365 / (last - first): 70 more ratings in 7 days give 3650 a
  // year. In the last two cases the multiplication or the span of days does not fit in 64 bits,
  // and the answer is no value instead of a wrapped number.
  struct Case {
    std::int64_t first, last, fewest, most;
    std::optional<std::int64_t> year;
  } cases[] = {
      {100, 106, 100, 170, std::nullopt},  // six days apart
      {100, 107, 100, 170, 3650},
      {100, 107, 100, 114, 730},
      {100, 110, 100, 103, 109},  // 3 x 365 / 10, cut toward zero
      {0, 7, 0, kMax, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), kMax, 0, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ratings_per_year(c.first, c.last, c.fewest, c.most), c.year)
        << c.first << ".." << c.last << " " << c.fewest << ".." << c.most;
  }
}

TEST_F(CompetitorMethods, SidesRowsForOwnAppAndCompetitors) {
  const std::int64_t own = store_app(core::StoreKind::Ios, "100", "Habits");
  const std::int64_t play_only = store_app(core::StoreKind::Play, "com.rival", "Rival Play");
  const std::int64_t rival_ios = store_app(core::StoreKind::Ios, "200", "Streaks");
  const std::int64_t product = add_product(own, std::nullopt);
  // The rivals are added in this order, and the rows after the own app follow it.
  const std::int64_t first_rival = add_rival(product, play_only);
  const std::int64_t second_rival = add_rival(product, rival_ios);

  // Genre ids of 4 characters beginning with 6 or 7 have charts; the others do not.
  save_page(core::StoreKind::Ios, "100",
            {{"6014", "Games"}, {"7001", "Action"}, {"36", "Apps"}, {"6000", "Business"}});
  save_page(core::StoreKind::Play, "com.rival", {{"HEALTH", "Health"}});
  // "6014" gets a rank in free and grossing but none in paid, so paid comes back null. "7001" and
  // "6000" get no rows, which makes them unchecked and without a median.
  exec(
      fmt::format("INSERT INTO chart_checks VALUES ('us','free','6014',{0});"
                  "INSERT INTO chart_ranks VALUES ({1},'us','free','6014',{0},4);"
                  "INSERT INTO chart_ranks VALUES ({1},'us','grossing','6014',{0},9);"
                  "INSERT INTO chart_checks VALUES ('us','grossing','6014',{0});"
                  "INSERT INTO charts VALUES ('us','free','6014',{2},'[]',1200);",
                  today_, own, kNow));
  // One row in the last 31 days; the year spans 7 days from 100 to 170.
  rating(own, today_ - 40, 100);
  rating(own, today_ - 33, 170);
  rating(own, today_ - 2, 180);
  // The Play app has two version changes in two countries and one name change. Just the version
  // changes count as releases, in whichever country, so it gets 2 and the own app 1.
  exec(
      fmt::format("INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES "
                  "({0},'us',1,1,'version','1','2'),({0},'de',2,2,'version','2','3'),"
                  "({0},'us',3,3,'name','a','b'),({1},'us',4,4,'version','1','2')",
                  play_only, own));

  // Ahead on "habit", behind on "streak"; "sleep" counts nowhere since the rival is not in it.
  const auto queries = track(product, {"habit", "streak", "sleep"});
  answer(queries[0], {100, 200});
  // The rival is second and the own app third, the reverse of "habit". With both apps present in
  // two answers, shared is 2 and ahead is 1.
  answer(queries[1], {300, 200, 100});
  answer(queries[2], {100});

  json rows = ok("sides", {{"product", product}, {"country", "US"}});
  ASSERT_EQ(rows.size(), 3u) << rows.dump();

  const json& mine = rows[0];
  EXPECT_EQ(mine["app"]["id"], own);
  EXPECT_TRUE(mine["rivalId"].is_null());
  EXPECT_EQ(mine["page"]["country"], "us");
  EXPECT_EQ(mine["page"]["info"]["key"], "100");
  EXPECT_TRUE(mine["play"].is_null());
  EXPECT_EQ(mine["watchedDays"], 1);
  // The counts from 40 and 33 days back are too old for the month, and the single count left has
  // nothing to be compared with.
  EXPECT_TRUE(mine["ratingsMonth"].is_null());
  // The three counts run from today_ - 40 to today_ - 2, 38 days, and from 100 to 180: 80 * 365 /
  // 38 is 768, cut toward zero.
  EXPECT_EQ(mine["ratingsYear"], (180 - 100) * 365 / 38);
  EXPECT_EQ(mine["releases"], 1);
  // The own app is not compared with itself, so its keyword counts stay 0.
  EXPECT_EQ(mine["shared"], 0);
  EXPECT_EQ(mine["ahead"], 0);
  // The page lists four categories and "36" falls away. The rest keep the order of the page, with
  // "6000" last.
  ASSERT_EQ(mine["charts"].size(), 3u);
  EXPECT_EQ(mine["charts"][0], json({{"category", "6014"},
                                     {"name", "Games"},
                                     {"free", 4},
                                     {"grossing", 9},
                                     {"paid", nullptr},
                                     {"checked", true},
                                     {"median", 1200}}));
  EXPECT_EQ(mine["charts"][1]["category"], "7001");
  EXPECT_EQ(mine["charts"][1]["checked"], false);
  EXPECT_TRUE(mine["charts"][1]["median"].is_null());
  EXPECT_EQ(mine["charts"][2]["category"], "6000");

  // A competitor with only a Google Play app.
  const json& play = rows[1];
  EXPECT_EQ(play["rivalId"], first_rival);
  EXPECT_EQ(play["app"]["id"], play_only);
  EXPECT_TRUE(play["page"].is_null());
  EXPECT_EQ(play["play"]["info"]["store"], "play");
  EXPECT_TRUE(play["ratingsMonth"].is_null());
  EXPECT_TRUE(play["ratingsYear"].is_null());
  EXPECT_EQ(play["watchedDays"], 0);
  EXPECT_EQ(play["charts"], json::array());
  // The stored search answers hold App Store ids, which a package name cannot match.
  EXPECT_EQ(play["shared"], 0);
  EXPECT_EQ(play["ahead"], 0);
  EXPECT_EQ(play["releases"], 2);

  // An App Store competitor without a stored page still gets its keyword counts.
  const json& ios = rows[2];
  EXPECT_EQ(ios["rivalId"], second_rival);
  EXPECT_TRUE(ios["page"].is_null());
  EXPECT_EQ(ios["charts"], json::array());
  EXPECT_EQ(ios["watchedDays"], 0);
  EXPECT_EQ(ios["shared"], 2);
  EXPECT_EQ(ios["ahead"], 1);
}

TEST_F(CompetitorMethods, SidesErrorsAndEmptyAnswers) {
  auto missing = call("sides", {{"product", 999}, {"country", "us"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "NOT_FOUND");
  EXPECT_EQ(missing.error().message, "That is not here any more.");

  auto idea = db::add_product(db(), db::NewProduct{"idea", "Later", "", "", {}, {}, {"us"}}, kNow);
  ASSERT_TRUE(idea);
  // A product without an app or rivals gives an empty list and no error.
  EXPECT_EQ(ok("sides", {{"product", *idea}, {"country", "us"}}), json::array());

  // The country is required even where the answer would be empty. A missing argument is reported
  // as null.
  auto no_country = call("sides", {{"product", *idea}});
  ASSERT_FALSE(no_country);
  EXPECT_EQ(no_country.error().detail, "country: null found where a text was expected");
}

TEST_F(CompetitorMethods, SharedSortsByTheirPlaceThenText) {
  const std::int64_t own = store_app(core::StoreKind::Ios, "100", "Habits");
  // The plus sign does not matter: the key is read as the number 200 and matches the 200 in the
  // answers.
  const std::int64_t rival = store_app(core::StoreKind::Ios, "+200", "Streaks");
  const std::int64_t product = add_product(own, std::nullopt);
  const auto tracked = track(product, {"zebra", "alpha", "habit"});
  answer(tracked[0], {100, 300});  // tracked, rival not in it: sorts as 999
  answer(tracked[1], {300, 300});  // tracked, neither ranks
  answer(tracked[2], {200, 100});  // the rival first
  const std::int64_t upper = query("Water");
  const std::int64_t lower = query("water log");
  const std::int64_t mine_only = query("mine only");
  answer(upper, {300, 200});  // untracked, the rival second
  answer(lower, {100, 200});  // untracked, the rival second too: by text, capitals first
  answer(mine_only, {100});   // untracked and the rival not in it: left out

  // Without a country argument the product's own countries are used, here just "us".
  json rows = ok("shared", {{"product", product}, {"mine", own}, {"theirs", rival}});
  std::vector<std::string> texts;
  for (const json& row : rows) texts.push_back(row["text"]);
  // The rival is first for "habit" and second for both water texts. It is absent for "alpha" and
  // "zebra", which tie at 999 and fall back to the text.
  EXPECT_EQ(texts, (std::vector<std::string>{"habit", "Water", "water log", "alpha", "zebra"}));
  EXPECT_EQ(rows[0], json({{"queryId", tracked[2]},
                           {"text", "habit"},
                           {"country", "us"},
                           {"mine", 2},
                           {"theirs", 1},
                           {"tracked", true},
                           {"popularity", {{"state", "waiting"}}},
                           {"difficulty", nullptr}}));
  EXPECT_EQ(rows[1]["tracked"], false);
  // A place of 0 means not in the answer. The sort must not use it as it stands, or these rows
  // would come first.
  EXPECT_EQ(rows[3]["mine"], 0);
  EXPECT_EQ(rows[3]["theirs"], 0);
  EXPECT_EQ(rows[4]["mine"], 1);

  // The country given in capitals reads the same stored answers.
  EXPECT_EQ(
      ok("shared", {{"product", product}, {"mine", own}, {"theirs", rival}, {"country", "US"}}),
      rows);

  // A Google Play app on either side: nothing to compare.
  const std::int64_t play = store_app(core::StoreKind::Play, "com.streaks", "Streaks");
  EXPECT_EQ(ok("shared", {{"product", product}, {"mine", own}, {"theirs", play}}), json::array());

  // An unknown app is not found; an unknown product only when its countries are needed.
  auto no_app = call("shared", {{"product", product}, {"mine", 999}, {"theirs", rival}});
  ASSERT_FALSE(no_app);
  EXPECT_EQ(no_app.error().code(), "NOT_FOUND");
  // With no country given the product has to be read, so here the unknown product is an error.
  auto no_product = call("shared", {{"product", 999}, {"mine", own}, {"theirs", rival}});
  ASSERT_FALSE(no_product);
  EXPECT_EQ(no_product.error().code(), "NOT_FOUND");
  json untracked =
      ok("shared", {{"product", 999}, {"mine", own}, {"theirs", rival}, {"country", "us"}});
  // "habit", "Water" and "water log" remain because the rival is in them. "alpha" and "zebra" were
  // listed just because the product tracks them, and product 999 tracks nothing.
  ASSERT_EQ(untracked.size(), 3u);
  for (const json& row : untracked) EXPECT_EQ(row["tracked"], false);
}

TEST_F(CompetitorMethods, SpreadCountsOneDevice) {
  const std::int64_t own = store_app(core::StoreKind::Ios, "100", "Habits");
  const std::int64_t product = add_product(own, std::nullopt);
  const auto queries = track(product, {"habit", "streak"});
  answer(queries[0], {100});
  std::vector<std::string> texts = {"ipad only"};
  std::vector<std::string> us = {"us"};
  ASSERT_TRUE(
      db::add_tracked_keywords(db(), product, texts, us, core::Platform::Ipad, "you", kNow));

  json rows = ok("spread");
  ASSERT_EQ(rows.size(), 1u);
  // Without a platform the iPhone keywords count, so the iPad one is left out. "habit" is in first
  // place and "streak" has no answer yet, so first and waiting are 1 each and add up to the 2
  // keywords.
  EXPECT_EQ(rows[0], json({{"productId", product},
                           {"keywords", 2},
                           {"countries", 1},
                           {"first", 1},
                           {"top", 0},
                           {"ranked", 0},
                           {"out", 0},
                           {"waiting", 1}}));
  EXPECT_EQ(ok("spread", {{"country", "US"}, {"platform", "ipad"}})[0]["waiting"], 1);
  // A product with no tracked keyword in the country gets no row, rather than a row of zeros.
  EXPECT_EQ(ok("spread", {{"country", "de"}}), json::array());
}

}  // namespace
}  // namespace quorvix::engine::api
