/*
 * Checks the API methods that concern the whole application: boot, changes and undo, settings,
 * pause, search, status and check coverage. Tests that need keywords write them straight to the
 * database with track(), then look at the results through the API. Others set the engine's state
 * directly, such as its slowdowns or a fetcher at half speed. Expected JSON is often compared as
 * dumped text, which also pins the key order and whether a number is written with a decimal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/countries.h"
#include "db/jobs.h"
#include "db/library/keywords.h"
#include "db/library/products.h"
#include "engine/api/helpers.h"
#include "engine/api/tests/api_fixture.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class Methods : public ApiTest {
 protected:
  // An app product tracking the texts in "us"; answers the undo entry of the keywords.
  std::int64_t track(std::vector<std::string> texts, std::string_view name = "Habits") {
    // Each text becomes one query, since there is a single country and a single platform: two
    // texts give a total of 2 in "status.countries".
    auto product = db::add_product(
        db(), db::NewProduct{"app", std::string(name), "", "", {}, {}, {"us"}}, kNow);
    EXPECT_TRUE(product);
    std::vector<std::string> countries = {"us"};
    auto added = db::add_tracked_keywords(db(), *product, texts, countries, core::Platform::Iphone,
                                          "you", kNow);
    EXPECT_TRUE(added && added->undo);
    // Returns 0 after a failed expectation, so that an empty optional is never dereferenced.
    return added && added->undo ? *added->undo : 0;
  }
};

TEST_F(Methods, BootOnANewFolder) {
  json boot = ok("boot");
  std::vector<std::string> keys;
  for (const auto& [key, value] : boot.items()) keys.push_back(key);
  // A json object iterates in key order, not insertion order, so a new boot key belongs at its
  // alphabetical place in this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "countries", "dataPath", "library", "os",
                                            "settings", "status", "version"}));
  EXPECT_EQ(boot["os"], "linux");
  // Written out as a literal, so it has to change together with the client version that boot
  // reports.
  EXPECT_EQ(boot["version"], "0.1.12");
  EXPECT_EQ(boot["countries"].size(), 174u);
  EXPECT_EQ(boot["countries"][0]["code"], core::all_countries()[0].code);
  EXPECT_TRUE(boot["config"].is_null());
  EXPECT_EQ(boot["dataPath"], (dir_ / "quorvix.db").string());
  const json& progress = boot["status"]["progress"];
  EXPECT_EQ(progress["running"], false);
  EXPECT_TRUE(progress["started"].is_null());
  EXPECT_TRUE(progress["finished"].is_null());
  EXPECT_EQ(progress["total"], 0);
  EXPECT_EQ(boot["status"]["left"], 0);
  EXPECT_EQ(boot["settings"]["checkAt"], "06:00");
  EXPECT_TRUE(event_types().empty());

  // A stored configuration comes back as JSON; one that does not read, as null.
  ASSERT_TRUE(save_setting(db(), setting_key::kConfig, json{{"b", 1}, {"a", 2}}));
  // Stored with "b" first and answered with "a" first: the text is that of the parsed object,
  // whose keys are sorted.
  EXPECT_EQ(ok("boot")["config"].dump(), R"({"a":2,"b":1})");
}

TEST_F(Methods, UndoTakesAChangeBackOnce) {
  const std::int64_t entry = track({"habit tracker"});
  json changes = ok("changes");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["id"], entry);
  EXPECT_EQ(changes[0]["by"], "you");
  clear_events();
  EXPECT_TRUE(ok("undo", {{"id", entry}}).is_null());
  // One undo sends a single "library" event and leaves the wake count at one.
  EXPECT_EQ(event_types(), std::vector<std::string>{"library"});
  EXPECT_EQ(wakes(), 1u);
  EXPECT_TRUE(ok("changes").empty());
  // Cleared again so that the empty list at the end shows that the refused second undo announced
  // nothing.
  clear_events();
  auto again = call("undo", {{"id", entry}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "NOT_FOUND");
  EXPECT_EQ(again.error().message, "That is not here any more.");
  EXPECT_TRUE(event_types().empty());
}

TEST_F(Methods, SettingsSetKeepsEverythingOnABadValue) {
  const Settings before = engine().settings.copy();
  auto answer = call("settings.set", {{"checkAt", 7}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code(), "VALIDATION_FAILED");
  // The settings are compared as a whole, so a change to some other setting would be noticed too.
  EXPECT_EQ(engine().settings.copy(), before);
  EXPECT_TRUE(event_types().empty());

  json changed = ok("settings.set", {{"checkAt", "07:30"}, {"country", "de"}});
  EXPECT_EQ(changed["checkAt"], "07:30");
  EXPECT_EQ(changed["country"], "de");
  EXPECT_EQ(engine().settings.copy().check_at, "07:30");
  // Two settings changed in one call give one event, not one for each key.
  EXPECT_EQ(event_types(), std::vector<std::string>{"settings"});
  // A list as the change changes nothing.
  EXPECT_EQ(ok("settings.set", json::array({1}))["checkAt"], "07:30");
}

TEST_F(Methods, SettingsSetRefusesProtectedKeysToAnAiClient) {
  auto answer = call("settings.set", {{"aiWrite", false}}, Caller::ai("Helper"));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(engine().settings.copy().ai_write);
  // The same change goes through for the default caller, so the refusal above depends on who asks
  // and not on the value.
  EXPECT_TRUE(call("settings.set", {{"aiWrite", false}}));
  EXPECT_FALSE(engine().settings.copy().ai_write);
}

TEST_F(Methods, PauseStoresTheFlagAndAnswersTheStatus) {
  // "on" has no default: leaving it out is refused and the flag stays as it was.
  auto missing = call("pause", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "VALIDATION_FAILED");
  EXPECT_FALSE(engine().paused);

  EXPECT_EQ(ok("pause", {{"on", true}})["paused"], true);
  EXPECT_TRUE(engine().paused);
  // The flag lives in two places, the running engine and the stored setting, where it is the text
  // "true" or "false". Both have to follow the call.
  EXPECT_EQ(get_setting(db(), setting_key::kPaused), "true");
  EXPECT_EQ(event_types(), std::vector<std::string>{"progress"});
  EXPECT_EQ(ok("pause", {{"on", false}})["paused"], false);
  EXPECT_EQ(get_setting(db(), setting_key::kPaused), "false");
}

TEST_F(Methods, SearchLimitDefaultsAndIsBounded) {
  std::vector<std::string> texts;
  // More texts than the cap of 200, so that a limit of 1000 is visibly cut short.
  for (int i = 0; i < 230; ++i) texts.push_back("habit " + std::to_string(i));
  track(texts);
  auto keywords = [&](json args) {
    std::size_t n = 0;
    // Adds 1 for a keyword hit and 0 for a hit of any other kind, so only keywords are counted
    // against the limit.
    for (const json& hit : ok("search", std::move(args))) n += hit["kind"] == "keyword";
    return n;
  };
  EXPECT_EQ(keywords({{"text", "habit"}}), 40u);
  // A null limit counts as not given and falls back to 40, whereas 0 is a real limit and gives
  // nothing.
  EXPECT_EQ(keywords({{"text", "habit"}, {"limit", nullptr}}), 40u);
  EXPECT_EQ(keywords({{"text", "habit"}, {"limit", 0}}), 0u);
  // A negative limit is not "everything"; a large one stops at 200.
  EXPECT_EQ(keywords({{"text", "habit"}, {"limit", -1}}), 0u);
  EXPECT_EQ(keywords({{"text", "habit"}, {"limit", 1000}}), 200u);
  json hit = ok("search", {{"text", "habit 7"}, {"limit", 1}})[0];
  // The first key in sorted order is "app", so the hit has that key and none that sorts before it.
  EXPECT_EQ(hit.begin().key(), "app");
}

TEST_F(Methods, StatusCountriesAndCoverage) {
  EXPECT_TRUE(ok("status.countries").empty());
  // The rate is a floating-point number even when it is whole, hence "10.0" and not "10".
  EXPECT_EQ(ok("checks.coverage").dump(), R"({"left":0,"perMinute":10.0,"searches":0})");
  track({"habit tracker", "water"});
  json lines = ok("status.countries");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["country"], "us");
  EXPECT_EQ(lines[0]["total"], 2);
  // Before any run, since is 0: nothing failed, every query counts as not yet checked.
  EXPECT_EQ(lines[0]["failed"], 0);
  EXPECT_EQ(ok("checks.coverage")["searches"], 2);
  EXPECT_TRUE(ok("checks.failed").empty());
}

TEST_F(Methods, CoverageAtHalfSpeed) {
  auto fetcher = stores::Fetcher::create();
  ASSERT_TRUE(fetcher);
  fetcher->set_speed(0.5);
  open(*fetcher);
  json coverage = ok("checks.coverage");
  // Half of the usual 10 a minute.
  EXPECT_EQ(coverage["perMinute"].dump(), "5.0");
  json sources = ok("status.sources");
  ASSERT_EQ(sources.size(), 6u);
  // Sources are picked by position, so this relies on their order in the answer as well as on
  // their number.
  EXPECT_EQ(sources[3]["source"], "apple_hints");
  EXPECT_EQ(sources[3]["perMinute"].dump(), "8.0");  // 7.5 rounded half away from zero
  EXPECT_TRUE(sources[3]["until"].is_null());
}

TEST_F(Methods, StatusListsSlowedSourcesAndTheNextCheck) {
  engine().slowdowns.with([](auto& all) {
    all["apple_page"] = Slowdown{kNow + 300, 1};
    // Its end lies one second before kNow, so the entry is still in the map but must be missing
    // from "slowed". The other one ends at kNow + 300, which is the 1750000300 expected below.
    all["play"] = Slowdown{kNow - 1, 2};  // over already
  });
  json status = ok("status");
  EXPECT_EQ(status["slowed"].dump(),
            R"([{"label":"App Store pages","source":"apple_page","until":1750000300}])");
  EXPECT_GT(status["nextCheck"].get<std::int64_t>(), kNow);
  // The next check is at most a day away, with one more hour allowed.
  EXPECT_LE(status["nextCheck"].get<std::int64_t>(), kNow + 86'400 + 3'600);
}

// The status keeps its counts of the queue between calls: what a write added or finished
// since the last call shows in the next one.
TEST_F(Methods, StatusShowsEachJobAddedOrFinishedSinceTheLastCall) {
  auto job = [](std::string_view kind, std::string key, core::Source source) {
    return db::NewJob{std::string(kind), std::move(key), source, json::object(), 0, std::nullopt};
  };
  // Gives -1 when the read fails, for example because no job has that key.
  auto id_of = [&](std::string_view key) {
    return db()
        .read([&](db::Connection& c) {
          return c.query_one<std::int64_t>("SELECT id FROM jobs WHERE key=?1", key);
        })
        .value_or(-1);
  };
  // An ASSERT inside a lambda leaves only the lambda. After a failure here the loop below goes on,
  // so later steps may fail as a consequence.
  auto done = [&](std::string_view key) {
    ASSERT_TRUE(db::job_done(db(), id_of(key), true, kNow));
  };
  auto searches = [&] {
    const std::vector<db::NewJob> jobs = {job("search", "search:1", core::Source::AppleSearch),
                                          job("search", "search:2", core::Source::AppleSearch)};
    ASSERT_TRUE(db::enqueue_jobs(db(), jobs, true, kNow));
  };
  // The review job is queued with nullopt where the searches pass true. It shows up in
  // waitingPages alone and changes neither total nor left.
  auto reviews = [&] {
    const std::vector<db::NewJob> jobs = {job("reviews", "reviews:1:us", core::Source::AppleFeeds)};
    ASSERT_TRUE(db::enqueue_jobs(db(), jobs, std::nullopt, kNow));
  };
  // The steps share one database and build on each other, so their order matters. The numbers are
  // the state after the change: with one of two searches done, total stays 2, done is 1 and left
  // falls from 12 to 6 seconds.
  struct Step {
    std::string_view what;
    std::function<void()> change;
    bool running;
    int total, finished, waiting_pages, left;
  } steps[] = {
      {"nothing queued", [] {}, false, 0, 0, 0, 0},
      {"two searches", searches, true, 2, 0, 0, 12},  // 6 s each at 10 a minute
      {"a review job", reviews, true, 2, 0, 1, 12},
      {"a search done", [&] { done("search:1"); }, true, 2, 1, 1, 6},
      {"the review job done", [&] { done("reviews:1:us"); }, true, 2, 1, 0, 6},
      {"the last search done", [&] { done("search:2"); }, false, 2, 2, 0, 0},
  };
  for (const Step& step : steps) {
    step.change();
    const json status = ok("status");
    const json& progress = status["progress"];
    EXPECT_EQ(progress["running"], step.running) << step.what;
    EXPECT_EQ(progress["total"], step.total) << step.what;
    EXPECT_EQ(progress["done"], step.finished) << step.what;
    EXPECT_EQ(progress["waitingPages"], step.waiting_pages) << step.what;
    EXPECT_EQ(status["left"], step.left) << step.what;
  }
}

}  // namespace
}  // namespace quorvix::engine::api
