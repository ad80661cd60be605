#include "engine/settings/settings_update.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "engine/open_engine.h"
#include "engine/settings/play_route.h"
#include "engine/settings/settings_table.h"
#include "engine/tests/engine_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

class SettingsUpdateTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    engine_ = open_with_fetcher();
    ASSERT_TRUE(engine_);
    receiver_.emplace(engine_->events.subscribe());
  }

  std::optional<std::string> row() { return get_setting(*engine_->db, setting_key::kSettings); }

  // Every write of the settings row fails, as a full disk or a broken file would.
  void break_row_writes() {
    auto made = engine_->db->write([](db::Writer& w) {
      return w->exec_script(
          "CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN "
          "SELECT RAISE(ABORT, 'database or disk is full'); END;"
          "CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN "
          "SELECT RAISE(ABORT, 'database or disk is full'); END;");
    });
    ASSERT_TRUE(made);
  }

  std::shared_ptr<Engine> engine_;
  std::optional<EventReceiver> receiver_;
  std::vector<json> events_;

  // The events sent so far.
  std::vector<json>& events() {
    while (auto event = receiver_->try_recv()) events_.push_back(std::move(*event));
    return events_;
  }
};

TEST_F(SettingsUpdateTest, EachSuccessfulChangeIsStoredAndAnnouncedOnce) {
  auto same = update_settings(*engine_, Caller::page(), json::object());
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, normalise_settings(default_settings()));
  EXPECT_EQ(row(), settings_text(*same));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0], (json{{"type", "settings"}}));

  auto changed = update_settings(
      *engine_, Caller::page(),
      json::parse(
          R"({"appsEvery":0,"checkAt":"7:30","theme":"dark",)"
          R"("alerts":{"rules":{"top":{"value":5},"tenth":{"value":1}},"when":"hourly"}})"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->apps_every, 1);
  EXPECT_EQ(changed->check_at, "07:30");
  EXPECT_EQ(changed->alerts.when, "now");
  EXPECT_EQ(changed->alerts.rules.size(), 9u);
  EXPECT_EQ(changed->alerts.rules.at("top"),
            (Rule{5, true, false, false}));  // merged, not replaced
  EXPECT_EQ(engine_->settings.copy(), *changed);
  EXPECT_EQ(row(), settings_text(*changed));
  EXPECT_EQ(row()->find("theme"), std::string::npos);
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(SettingsUpdateTest, ASuccessfulChangeWakesTheWaitingWorkers) {
  struct Case {
    json patch;
    Caller caller;
    bool wakes;
  } cases[] = {
      {json{{"onBattery", true}}, Caller::page(), true},
      {json{{"checkAt", "06:00"}}, Caller::ai("Assistant"), true},
      {json::object(), Caller::page(), true},
      {json{{"appsEvery", 1.5}}, Caller::page(), false},
      {json{{"aiOn", false}}, Caller::ai("Assistant"), false},
  };
  for (const Case& c : cases) {
    const WakeSignal::Ticket ticket = engine_->wake.ticket();
    EXPECT_EQ(update_settings(*engine_, c.caller, c.patch).has_value(), c.wakes) << c.patch.dump();
    // A worker waiting with the ticket it took before the change is let go at once.
    EXPECT_EQ(engine_->wake.wait_until(ticket, std::chrono::steady_clock::now(), {}), c.wakes)
        << c.patch.dump();
  }
}

TEST_F(SettingsUpdateTest, RefusalsLeaveEverythingAsItWas) {
  ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"country", "de"}}));
  const Settings before = engine_->settings.copy();
  const auto stored = row();
  const std::size_t announced = events().size();
  struct Case {
    json patch;
    std::string detail;
  } cases[] = {
      {json{{"appsEvery", 1.5}}, "invalid type: floating point `1.5`, expected i64"},
      {json{{"aiPort", 70000}}, "invalid value: integer `70000`, expected u16"},
      {json{{"country", nullptr}}, "invalid type: null, expected a string"},
      {json{{"playConsent", {{"kind", "own"}}}}, "missing field `version`"},
      {json::array({"07:00"}), "invalid type: sequence, expected struct Settings"},
      {json(3), "invalid type: integer `3`, expected struct Settings"},
  };
  for (const auto& c : cases) {
    auto r = update_settings(*engine_, Caller::page(), c.patch);
    ASSERT_FALSE(r) << c.patch.dump();
    EXPECT_EQ(r.error().code(), "VALIDATION_FAILED");
    EXPECT_EQ(r.error().message, "Something in that request was not right.");
    EXPECT_EQ(r.error().detail, c.detail) << c.patch.dump();
  }
  EXPECT_EQ(engine_->settings.copy(), before);
  EXPECT_EQ(row(), stored);
  EXPECT_EQ(events().size(), announced);
}

TEST_F(SettingsUpdateTest, ABackupsFolderThatIsNotAFullPathIsRefused) {
  ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"backupFolder", "/srv/backups"}}));
  const Settings before = engine_->settings.copy();
  const auto stored = row();
  const std::size_t announced = events().size();
  for (std::string folder : {"../../..", "backups", "./backups", "~/Backups", ""}) {
    auto r =
        update_settings(*engine_, Caller::page(), json{{"backupFolder", folder}, {"appsEvery", 3}});
    ASSERT_FALSE(r) << folder;
    EXPECT_EQ(r.error().code(), "VALIDATION_FAILED");
    EXPECT_EQ(r.error().message,
              "The backups folder has to be a full path, one that begins with \"/\".");
  }
  EXPECT_EQ(engine_->settings.copy(), before);
  EXPECT_EQ(row(), stored);
  EXPECT_EQ(events().size(), announced);

  ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"backupFolder", nullptr}}));
  EXPECT_FALSE(engine_->settings.copy().backup_folder);
  // One stored by an earlier version stays, and never blocks another change.
  engine_->settings.with([](Settings& s) { s.backup_folder = "old/backups"; });
  auto other = update_settings(*engine_, Caller::page(), json{{"appsEvery", 2}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->backup_folder, "old/backups");
}

TEST_F(SettingsUpdateTest, AnAiClientCannotChangeWhatOnlyTheUserMay) {
  const Caller ai = Caller::ai("Assistant");
  for (std::string_view key : kPageOnlySettings) {
    json patch = {{"onboarded", true}, {std::string(key), nullptr}};
    auto r = update_settings(*engine_, ai, patch);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().code(), "VALIDATION_FAILED");
    EXPECT_NE(r.error().message.find(key), std::string::npos) << r.error().message;
  }
  EXPECT_FALSE(row());
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(engine_->settings.copy().onboarded);

  auto allowed = update_settings(*engine_, ai, json{{"onboarded", true}, {"checkAt", "08:15"}});
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(allowed->onboarded);
  // The page may change every key.
  EXPECT_TRUE(update_settings(*engine_, Caller::page(), json{{"aiPort", 5000}}));
  EXPECT_EQ(engine_->settings.copy().ai_port, 5000);
}

TEST_F(SettingsUpdateTest, AFailedWriteLeavesTheOldSettingsInForce) {
  ASSERT_TRUE(update_settings(*engine_, Caller::page(), json{{"ideasEvery", 3}}));
  const Settings before = engine_->settings.copy();
  const auto stored = row();
  events().clear();
  break_row_writes();
  auto r = update_settings(*engine_, Caller::page(), json{{"ideasEvery", 9}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "DISK_FULL");
  EXPECT_EQ(engine_->settings.copy(), before);
  EXPECT_EQ(row(), stored);
  EXPECT_TRUE(events().empty());
}

TEST_F(SettingsUpdateTest, ATypedProxyPasswordGoesToTheCredentialStore) {
  auto r = update_settings(*engine_, Caller::page(),
                           json::parse(R"({"playConsent":{"kind":"own","version":1,"at":"t"},)"
                                       R"("playRanks":"proxy_then_own",)"
                                       R"("playProxy":"socks5://bob:p%40ss@10.0.0.1:1080"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->play_proxy, "socks5://bob@10.0.0.1:1080");
  EXPECT_EQ(r->play_ranks, "proxy_then_own");
  EXPECT_EQ(secrets_->peek(kPlayProxySecret), "p@ss");
  EXPECT_EQ(row()->find("p%40ss"), std::string::npos);
  EXPECT_EQ(row()->find("p@ss"), std::string::npos);
  // The route sends the password from the store.
  auto route = fetcher_->play_proxy();
  ASSERT_TRUE(route.client);
  EXPECT_EQ(route.client->options().proxy->password, "p@ss");
  EXPECT_TRUE(route.own);

  // Without a proxy the route falls back to the own connection.
  auto cleared = update_settings(*engine_, Caller::page(), json{{"playProxy", nullptr}});
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->play_ranks, "own");
  EXPECT_FALSE(fetcher_->play_proxy().client);

  // A store that refuses the password refuses the change.
  secrets_->fail_writes(true);
  auto refused = update_settings(*engine_, Caller::page(), json{{"playProxy", "http://a:b@h:1"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "INTERNAL");
  EXPECT_FALSE(engine_->settings.copy().play_proxy);
}

TEST_F(SettingsUpdateTest, AProxyPasswordThatWaitsForTheKeyringHoldsNoSettingsLock) {
  // The keyring asks again for the write (it was dismissed at the start, or locked since).
  const int calls = secrets_->calls();
  secrets_->set_prompt(MemorySecretStore::Prompt::Up);
  auto update = std::async(std::launch::async, [&] {
    return update_settings(
        *engine_, Caller::page(),
        json::parse(R"({"playConsent":{"kind":"own","version":1,"at":"t"},)"
                    R"("playRanks":"proxy","playProxy":"http://bob:pw@h:3128"})"));
  });
  secrets_->wait_for_calls(calls + 1);
  // Meanwhile the window reads the settings (as it does when it is closed).
  EXPECT_FALSE(engine_->settings.copy().play_proxy);
  secrets_->set_prompt(MemorySecretStore::Prompt::Answered);
  auto done = update.get();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->play_proxy, "http://bob@h:3128/");
  EXPECT_EQ(secrets_->peek(kPlayProxySecret), "pw");
  ASSERT_TRUE(fetcher_->play_proxy().client);
  EXPECT_EQ(fetcher_->play_proxy().client->options().proxy->password, "pw");

  // A refused change keeps no password.
  auto refused =
      update_settings(*engine_, Caller::page(),
                      json{{"playProxy", "http://bob:other@h:3128"}, {"ideasEvery", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(secrets_->peek(kPlayProxySecret), "pw");
}

TEST_F(SettingsUpdateTest, NoTypedProxyPasswordReachesTheRow) {
  const json consent = json::parse(R"({"kind":"own","version":1,"at":"t"})");
  struct Case {
    std::string typed, address, password;
  } cases[] = {
      {"http://user:se/cret@proxy.example.com:8080", "http://user@proxy.example.com:8080/",
       "se/cret"},
      {"http://user:s#cr?t@proxy.example.com:8080", "http://user@proxy.example.com:8080/",
       "s#cr?t"},
      {"http://user:12/secret@proxy", "http://user@proxy/", "12/secret"},
      {"user:pa/ss@ not an address", "user@ not an address", "pa/ss"},
  };
  for (const Case& c : cases) {
    auto r = update_settings(*engine_, Caller::page(),
                             json{{"playConsent", consent}, {"playProxy", c.typed}});
    ASSERT_TRUE(r) << c.typed;
    EXPECT_EQ(r->play_proxy, c.address);
    EXPECT_EQ(secrets_->peek(kPlayProxySecret), c.password);
    EXPECT_EQ(row()->find(c.password), std::string::npos) << *row();
  }
}

TEST(SettingsMerge, ObjectsMergeAtEveryDepthOtherValuesReplace) {
  struct Case {
    const char *target, *patch, *out;
  } cases[] = {
      {R"({"a":{"b":1,"c":2}})", R"({"a":{"b":3}})", R"({"a":{"b":3,"c":2}})"},
      {R"({"a":{"b":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
      {R"({"a":1})", R"({"b":{"c":1}})", R"({"a":1,"b":{"c":1}})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      // Known keys keep their place; new ones follow in the patch's order.
      {R"({"z":1,"a":{"y":1},"m":3})", R"({"a":{"x":1},"b":2,"n":{"o":[]}})",
       R"({"z":1,"a":{"y":1,"x":1},"m":3,"b":2,"n":{"o":[]}})"},
  };
  for (auto [target, patch, out] : cases) {
    auto t = nlohmann::ordered_json::parse(target);
    merge_json(t, json::parse(patch));
    EXPECT_EQ(t.dump(), out) << target << " + " << patch;
  }
}

}  // namespace
}  // namespace quorvix::engine
