/*
 * Runs dispatch_alerts on a SQLite store and checks that unsent rows of alert_events become a
 * desktop notice and outbox rows for email and telegram, and are then marked sent. A test first
 * inserts events, then calls deliver, then reads the result back with outbox, notices and unsent.
 * The events carry a running number in "to", which shows in the outbox payload which of them a
 * message holds.
 */
#include "engine/alerts/alert_delivery.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/tests/check_fixture.h"

namespace quorvix::engine {
namespace {

using nlohmann::json;

// Each test gets a fresh object, so its first event has "to" 1 and the wake count starts at zero.
class AlertDeliveryTest : public testing::CheckFixture {
 protected:
  // An unsent event of the sample's form with its own "to"; answers its id.
  std::int64_t event(std::string_view channels, std::optional<std::int64_t> product_id = {},
                     std::string_view app = "Your app") {
    json e = sample_alert_event();
    // The same number goes into the key below as "k1", "k2" and so on, which keeps the keys
    // distinct.
    e["to"] = ++events_made_;
    e["app"] = app;
    // The values are pasted between single quotes, so channels and app must not contain one.
    exec(
        fmt::format("INSERT INTO alert_events (key,at,rule,product_id,event,channels) "
                    "VALUES ('k{}',{},'top',{},'{}','{}')",
                    events_made_, now_, product_id ? fmt::format("{}", *product_id) : "NULL",
                    e.dump(), channels));
    return std::stoll(text("SELECT max(id) FROM alert_events"));
  }

  // {"idem", "channel", "kind", "to": the events' "to" values} of each outbox row.
  std::vector<json> outbox() {
    // json(payload) nests the stored text as an object; without it the payload would come back as
    // a quoted string. The inner ORDER BY gives the rows in the order they were queued.
    const std::string rows = text(
        "SELECT json_group_array(json_object('idem',idem,'kind',kind,'payload',"
        "json(payload))) FROM (SELECT * FROM outbox ORDER BY id)");
    std::vector<json> out;
    for (const json& row : json::parse(rows)) {
      // The column is "alerts" for these rows whatever the timing; the "kind" handed back below is
      // the payload's own: now, day or week.
      EXPECT_EQ(row["kind"], "alerts");
      const json& payload = row["payload"];
      std::vector<std::int64_t> to;
      for (const json& e : payload["events"]) to.push_back(e["to"]);
      out.push_back({{"idem", row["idem"]},
                     {"channel", payload["channel"]},
                     {"kind", payload["kind"]},
                     {"to", to}});
    }
    return out;
  }

  std::int64_t unsent() {
    return std::stoll(text("SELECT count(*) FROM alert_events WHERE sent_at IS NULL"));
  }

  // Reading does not use the events up, so a later call counts the earlier notices of the test
  // again.
  std::vector<json> notices() {
    std::vector<json> out;
    for (const json& e : events()) {
      if (e["type"] == "notify") out.push_back(e);
    }
    return out;
  }

  // Taking the permit here also keeps it from being counted by the next call. The wake is counted
  // on failure too, which lets a test check that a failed delivery wakes nobody.
  std::expected<void, ApiError> deliver(bool digest) {
    auto sent = dispatch_alerts(*engine_, digest);
    // A deadline of now takes a pending permit without waiting.
    if (engine_->server_wake.wait_until(std::chrono::steady_clock::now(), {})) ++wakes_;
    return sent;
  }

  void when(std::string value) {
    engine_->settings.with([&](Settings& s) { s.alerts.when = std::move(value); });
  }

  std::int64_t events_made_ = 0;
  int wakes_ = 0;
};

TEST_F(AlertDeliveryTest, NowDeliversAtRunEnd) {
  const std::int64_t p = product({});
  event(R"(["computer","email"])", p);
  event(R"(["computer"])");
  // The outbox key ends in the id of the last event of the delivery, not of the channel: the email
  // below carries event 1 alone but is keyed with this id.
  const std::int64_t last = event(R"(["computer","telegram"])");
  ASSERT_TRUE(deliver(false));

  const auto n = notices();
  ASSERT_EQ(n.size(), 1u);
  // One notice stands for all three computer events. It takes its text and product from the first,
  // and the other two become "And 2 more."
  EXPECT_EQ(n[0], (json{{"type", "notify"},
                        {"title", "Your app entered the top 10"},
                        {"body", "habit tracker in Germany, 11 to 1. And 2 more."},
                        {"productId", p}}));
  EXPECT_EQ(outbox(), (std::vector<json>{{{"idem", fmt::format("alerts-email-{}", last)},
                                          {"channel", "email"},
                                          {"kind", "now"},
                                          {"to", {1}}},
                                         {{"idem", fmt::format("alerts-telegram-{}", last)},
                                          {"channel", "telegram"},
                                          {"kind", "now"},
                                          {"to", {3}}}}));
  EXPECT_EQ(unsent(), 0);
  EXPECT_EQ(wakes_, 1);
}

TEST_F(AlertDeliveryTest, DayAndWeekWaitForTheDigest) {
  when("day");
  event(R"(["computer","email"])");
  event(R"(["computer"])");
  ASSERT_TRUE(deliver(false));
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(unsent(), 2);
  EXPECT_EQ(wakes_, 1);  // woken also when nothing went out

  ASSERT_TRUE(deliver(true));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0]["productId"], nullptr);
  ASSERT_EQ(outbox().size(), 1u);
  EXPECT_EQ(outbox()[0]["kind"], "day");
  EXPECT_EQ(unsent(), 0);

  when("week");
  event(R"(["email"])");
  ASSERT_TRUE(deliver(true));
  EXPECT_EQ(outbox().back()["kind"], "week");
  EXPECT_EQ(notices().size(), 1u);  // no computer event, no notice
}

// 250 events are cut into 100, 100 and 50 per channel message. The first message is keyed with the
// plain last id, so the later ones must differ in some other way, while the notice stays a single
// one.
TEST_F(AlertDeliveryTest, LongBacklogGoesOutInMessagesOfAHundred) {
  std::int64_t last = 0;
  for (int i = 0; i < 250; ++i) last = event(R"(["computer","email"])");
  ASSERT_TRUE(deliver(false));
  const auto rows = outbox();
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::int64_t> sizes, firsts;
  std::set<std::string> keys;
  for (const json& row : rows) {
    sizes.push_back(static_cast<std::int64_t>(row["to"].size()));
    firsts.push_back(row["to"][0]);
    keys.insert(row["idem"]);
  }
  EXPECT_EQ(sizes, (std::vector<std::int64_t>{100, 100, 50}));
  EXPECT_EQ(firsts, (std::vector<std::int64_t>{1, 101, 201}));
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(rows[0]["idem"], fmt::format("alerts-email-{}", last));
  EXPECT_EQ(notices().at(0)["body"], "habit tracker in Germany, 11 to 1. And 249 more.");
  EXPECT_EQ(unsent(), 0);

  // The same events read again by a delivery running alongside are not queued twice.
  exec("UPDATE alert_events SET sent_at=NULL");
  ASSERT_TRUE(deliver(false));
  // The same last id gives the same keys, so the three rows already queued stay the only ones.
  EXPECT_EQ(outbox().size(), 3u);
}

TEST_F(AlertDeliveryTest, RemoteAlertsOffSendsNothingButMarksSent) {
  engine_->settings.with([](Settings& s) { s.remote_alerts = false; });
  event(R"(["email"])");
  event(R"(["telegram"])");
  ASSERT_TRUE(deliver(false));
  EXPECT_TRUE(outbox().empty());
  EXPECT_TRUE(notices().empty());
  // Being marked, the events do not pour out later when remote alerts are switched on again.
  EXPECT_EQ(unsent(), 0);
}

TEST_F(AlertDeliveryTest, NoticeEscapesStoreTexts) {
  event(R"(["computer"])", std::nullopt, "Tom & Jerry <Pro>");
  ASSERT_TRUE(deliver(false));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0]["title"], "Tom &amp; Jerry &lt;Pro&gt; entered the top 10");
}

TEST_F(AlertDeliveryTest, OutboxFailureMarksNothing) {
  event(R"(["computer","email"])");
  exec(
      "CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN "
      "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  // The event asks for both channels, so this shows that a failed queueing also holds the notice
  // back. The event stays unsent for another try, which then does not repeat a notice.
  EXPECT_FALSE(deliver(false));
  EXPECT_EQ(unsent(), 1);
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(wakes_, 0);
}

TEST(AlertDelivery, SampleEvent) {
  // nlohmann::json sorts object keys, so the dumped text is stable. The texts expected above rest
  // on these values, except "to", which the fixture replaces.
  EXPECT_EQ(sample_alert_event().dump(),
            R"({"app":"Your app","country":"de","from":11,"keyword":"habit tracker",)"
            R"("to":7,"top":10,"type":"entered_top"})");
}

}  // namespace
}  // namespace quorvix::engine
