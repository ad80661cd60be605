/*
 * Checks the answers of the page and page.changes methods against a fake store server and a clock
 * that the tests set. The fixture opens an engine whose fetcher sends store requests to that
 * server, so the recorded requests show whether an answer came from a store or from the database.
 * A test first stores apps or rows, then calls a method, then looks at the answer, the tables, the
 * events or the log. The last test needs no engine and turns page structs straight into JSON.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include "db/library/apps.h"
#include "db/library/pages.h"
#include "engine/api/page_answers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/api/tests/sql_rows.h"
#include "stores/tests/support.h"
#include "testing/fake_store_server.h"
#include "testing/log_capture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "1600000001";
constexpr std::string_view kPackage = "com.greenleaf.habits";
// Shortly after the reviews of the Google Play fixture were written, so they are news.
constexpr std::int64_t kPlayNow = 1'699'150'000;

std::string lookup_answer(std::string_view name) {
  // trackId has to stay the same number as kKey, because the stored app and the page path are both
  // built from kKey.
  json app = {{"kind", "software"},
              {"trackId", 1600000001},
              {"trackName", name},
              {"artistName", "Lantern Works Ltd"}};
  return json{{"resultCount", 1}, {"results", json::array({app})}}.dump();
}

class PageMethods : public ApiTest {
 protected:
  // ApiTest::SetUp is not called; open_with_store opens the engine instead, with a fetcher bound
  // to server_. A test can still change an answer afterwards by registering the same path again,
  // as the 404 test does.
  void SetUp() override {
    server_.on("GET", "/lookup", testing::Response::text(lookup_answer("Tidy Habits")));
    const std::string page = stores::read_fixture("app_store/page.html");
    server_.on("GET", fmt::format("/us/app/id{}", kKey), testing::Response::text(page));
    server_.on("GET", "/store/apps/details",
               testing::Response::text(stores::read_fixture("play/details.html")));
    open_with_store();
  }

  // The engine's clock reads now_ and its fetcher uses server_ and time_. These members are
  // destroyed before those of the base class, so the engine has to be let go here, while they
  // still exist.
  void TearDown() override {
    receiver_.reset();
    engine_.reset();
  }

  void open_with_store() {
    // An engine still held is released before the same dir_ is opened again.
    engine_.reset();
    receiver_.reset();
    auto opened = open_engine(
        dir_, EngineParts{std::make_shared<MemorySecretStore>(), [this] { return now_.load(); },
                          stores::fetcher_for(server_, time_)});
    // A failure here returns only from this helper, but gtest then skips the test body, because it
    // happened during SetUp.
    ASSERT_TRUE(opened) << opened.error().code();
    engine_ = std::move(*opened);
    receiver_.emplace(engine_->events.subscribe());
  }

  void exec(std::string_view sql) { exec_sql(db(), sql); }

  std::int64_t count(std::string_view sql) { return count_sql(db(), sql); }

  // An App Store app with only a lookup record stored in "us".
  db::App lookup_copy(std::string name, std::int64_t at) {
    core::AppInfo info;
    info.key = std::string(kKey);
    info.name = std::move(name);
    info.developer = "Lantern Works Ltd";
    // The nullptr stands where the store page would go, so the copy has a time and a name but does
    // not count as a page that was read. If saving fails, the failure is recorded and the caller
    // gets an empty App.
    auto saved = db::save_page(db(), "us", info, nullptr, at);
    EXPECT_TRUE(saved);
    return db::app_by_id(db(), saved ? saved->app_id : 0).value_or(db::App{});
  }

  db::App play_app() {
    core::AppInfo info;
    info.store = core::StoreKind::Play;
    info.key = std::string(kPackage);
    info.name = "Habit Garden";
    // Only the app is saved, with no page for any country, so the first page call has to ask the
    // store.
    auto apps = db::save_apps(db(), std::span(&info, 1), 0);
    EXPECT_TRUE(apps);
    return apps ? apps->front() : db::App{};
  }

  testing::FakeStoreServer server_{stores::store_test_hosts()};
  stores::FakeTime time_;
  std::atomic<std::int64_t> now_ = kNow;
};

TEST_F(PageMethods, FetchesAPageNeverReadOnceAndThenAnswersTheStoredCopy) {
  const db::App app = lookup_copy("Tidy Habits", kNow - 100);
  const json first = ok("page", {{"app", app.id}, {"country", "us"}});
  ASSERT_TRUE(first.is_object()) << first.dump();
  // The lookup answers "Tidy Habits", so this longer name can only come from the page, which wins
  // over the lookup.
  EXPECT_EQ(first["info"]["name"], "Tidy Habits: Daily Tracker");
  EXPECT_EQ(first["info"]["store"], "ios");
  EXPECT_EQ(first["at"], kNow);
  EXPECT_EQ(first["country"], "us");
  EXPECT_EQ(first["app"]["id"], app.id);
  // The count is kept so that the second call can be shown to add no request.
  const std::size_t asked = server_.requests().size();
  EXPECT_EQ(asked, 2u);  // the lookup, then the page

  // Stored: no store call.
  EXPECT_EQ(ok("page", {{"app", app.id}, {"country", "us"}}), first);
  EXPECT_EQ(server_.requests().size(), asked);
  // This branch sends no event.
  EXPECT_TRUE(event_types().empty());
}

TEST_F(PageMethods, NotFoundAnswersNullEvenWithAStoredCopy) {
  const db::App app = lookup_copy("Tidy Habits", kNow - 100);
  // Only the page is gone; the lookup still answers. The copy saved 100 seconds earlier must not
  // be used instead, unlike in the offline case.
  server_.on("GET", fmt::format("/us/app/id{}", kKey), testing::Response::text("", 404));
  EXPECT_EQ(ok("page", {{"app", app.id}, {"country", "us"}}), json(nullptr));
}

TEST_F(PageMethods, OfflineAnswersTheStoredCopyOrOffline) {
  open();  // no fetcher: every store request is offline
  // No app is stored yet, so the call fails on the app before the connection matters.
  auto none = call("page", {{"app", 1}, {"country", "us"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code(), "NOT_FOUND");

  core::AppInfo bare;
  bare.key = "1700000002";
  bare.name = "Bare";
  // This app exists but has no copy for "us", so there is nothing to fall back on and the caller
  // gets the store's failure.
  auto bare_app = db::save_apps(db(), std::span(&bare, 1), 0);
  ASSERT_TRUE(bare_app);
  auto offline = call("page", {{"app", bare_app->front().id}, {"country", "us"}});
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().code(), "OFFLINE");
  EXPECT_EQ(offline.error().message, "There was no connection.");

  const db::App app = lookup_copy("Tidy Habits", kNow - 100);
  testing::LogCapture log;
  const json copy = ok("page", {{"app", app.id}, {"country", "us"}});
  // The old time is kept in the answer, so the caller can tell that the copy is 100 seconds old.
  EXPECT_EQ(copy["at"], kNow - 100);
  EXPECT_EQ(copy["info"]["name"], "Tidy Habits");
  // The store failure that the answer leaves out is still written to the log.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_TRUE(log.lines().back().starts_with("info page: Store(")) << log.lines().back();
}

TEST_F(PageMethods, ACompetitorsChangeSeenOnTheAppStoreAlerts) {
  // The alert needs an earlier copy to compare with: the stored name is "Tidy Habits" and the page
  // says "Tidy Habits: Daily Tracker".
  const db::App rival = lookup_copy("Tidy Habits", kNow - 100);
  exec(fmt::format(
      "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Mine',0);"
      "INSERT INTO rivals (id,product_id,name,ios_app,created_at) VALUES (1,1,'Tidy',{},0);",
      rival.id));
  ASSERT_TRUE(call("page", {{"app", rival.id}, {"country", "us"}}));
  // The count is left open because the page may differ from the stored copy in more than its name.
  EXPECT_GT(count("SELECT count(*) FROM alert_events WHERE rule='rival'"), 0);
}

TEST_F(PageMethods, FirstPlayReviewsRaiseNoReviewAlertsLaterOnesDo) {
  // The clock must be set before the first fetch. kNow is 50'850'000 seconds later, about 588
  // days, and the fixture's reviews would be too old to alert by then.
  now_ = kPlayNow;
  const db::App app = play_app();
  exec(
      fmt::format("INSERT INTO products (id,kind,name,play_app,created_at) VALUES "
                  "(1,'app','Habit Garden',{},0)",
                  app.id));
  const json first = ok("page", {{"app", app.id}, {"country", "gb"}});
  EXPECT_EQ(first["info"]["store"], "play");
  EXPECT_EQ(count("SELECT count(*) FROM reviews"), 3);
  // The first read stores the three reviews without alerts, so a newly followed app does not
  // report its whole past as news.
  EXPECT_EQ(count("SELECT count(*) FROM alert_events WHERE rule='review'"), 0);
  EXPECT_EQ(event_types(), std::vector<std::string>{"apps"});

  // Answered from the database until the page time is gone; then the two reviews deleted
  // here come back as new.
  ASSERT_TRUE(call("page", {{"app", app.id}, {"country", "gb"}}));
  EXPECT_EQ(count("SELECT count(*) FROM alert_events WHERE rule='review'"), 0);
  // A page without page_at counts as not read, which forces a new fetch. One of the three reviews
  // stays, so the app already has reviews and the two that return are treated as later ones. The
  // topic rows go first, so none is left pointing at a deleted review.
  exec(
      "UPDATE pages SET page_at=NULL;"
      "DELETE FROM review_topics;"
      "DELETE FROM reviews WHERE id IN (SELECT id FROM reviews ORDER BY stars LIMIT 2)");
  ASSERT_TRUE(call("page", {{"app", app.id}, {"country", "gb"}}));
  EXPECT_GT(count("SELECT count(*) FROM alert_events WHERE rule='review'"), 0);
}

TEST_F(PageMethods, CountryIsCheckedBeforeAnyStoreAddress) {
  const db::App app = lookup_copy("Tidy Habits", kNow - 100);
  // The app is a stored one, so the country alone is at fault. Upper case is refused too, and
  // "us/../de" would lead to another path if it were put into an address.
  for (const char* country : {"xx", "US", "us/../de", ""}) {
    auto refused = call("page", {{"app", app.id}, {"country", country}});
    ASSERT_FALSE(refused) << country;
    EXPECT_EQ(refused.error().code(), "VALIDATION_FAILED") << country;
  }
  auto unknown = call("page", {{"app", 999}, {"country", "us"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "NOT_FOUND");
  // Covers the whole test: neither a bad country nor an unknown app led to a request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(PageMethods, PageChangesByLimitPassingOverAnUnreadableDay) {
  const std::int64_t day = kNow / 86400;
  // Rows 3 and 4 hold days that cannot be written as a date, one far too large and one a text.
  // They are left out of the answer instead of making it fail.
  exec(fmt::format(
      "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
      "INSERT INTO page_changes VALUES (1,1,'us',10,{0},'name','A','B');"
      "INSERT INTO page_changes VALUES (2,1,'de',20,{0},'screenshots','[\"a\"]','[\"a\",\"b\"]');"
      "INSERT INTO page_changes VALUES (3,1,'us',30,9223372036854775807,'name','B','C');"
      "INSERT INTO page_changes VALUES (4,1,'us',40,'not a day','name','C','D');",
      day));
  testing::LogCapture log;
  // A limit of -1 means no limit, so two of the four rows come back, the newest first, from
  // whatever country.
  const json all = ok("page.changes", {{"app", 1}, {"limit", -1}});
  ASSERT_EQ(all.size(), 2u) << all.dump();
  // The lists before and after stay JSON texts, as they are stored; they are not parsed into
  // arrays.
  EXPECT_EQ(all[0], (json{{"id", 2},
                          {"day", db::day_text(day)},
                          {"country", "de"},
                          {"what", "screenshots"},
                          {"before", "[\"a\"]"},
                          {"after", "[\"a\",\"b\"]"}}));
  EXPECT_EQ(all[1]["id"], 1);
  // One line for each unreadable row. This is checked before the next calls, which read the same
  // rows again.
  EXPECT_EQ(log.lines().size(), 2u);

  // Zero is a real limit and gives no rows, while a missing limit falls back to a default. An app
  // that does not exist has no changes, which is no error.
  EXPECT_EQ(ok("page.changes", {{"app", 1}, {"limit", 0}}), json::array());
  EXPECT_EQ(ok("page.changes", {{"app", 1}}).size(), 2u);
  EXPECT_EQ(ok("page.changes", {{"app", 77}}), json::array());
}

TEST(PageAnswers, AppInfoWritesEveryKeyWithNulls) {
  core::AppInfo info;
  info.store = core::StoreKind::Play;
  info.key = "com.x";
  info.name = "X";
  // JSON has no NaN, so the rating must become null.
  info.rating = std::numeric_limits<double>::quiet_NaN();
  auto page = store_page_json(db::StorePage{info, db::App{}, "gb", 5, {}, {}});
  ASSERT_TRUE(page);
  const json& got = (*page)["info"];
  // Empty fields are written as null or an empty list and not left out, so the number of keys does
  // not depend on the app. A new field in the answer changes this number.
  EXPECT_EQ(got.size(), 28u);
  EXPECT_EQ(got["store"], "play");
  EXPECT_EQ(got["rating"], nullptr);
  EXPECT_EQ(got["stars"], nullptr);
  EXPECT_EQ(got["subtitle"], nullptr);
  EXPECT_EQ(got["categories"], json::array());
  EXPECT_EQ((*page)["similar"], json::array());
  EXPECT_EQ((*page)["byDeveloper"], json::array());
  // No page gives a JSON null and not an error, the same answer as for an app the store does not
  // find.
  EXPECT_EQ(store_page_json(std::nullopt).value(), json(nullptr));

  // The byte 0xFF never occurs in UTF-8, so this name cannot be written as JSON text. It has to
  // come back as an error with a detail instead of an exception.
  info.name = "\xff";
  auto bad = app_info_json(info);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "VALIDATION_FAILED");
  EXPECT_TRUE(bad.error().detail.has_value());
}

}  // namespace
}  // namespace quorvix::engine::api
