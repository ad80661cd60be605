/*
 * Calls the alert and channel methods against a scripted server and looks at three places: the
 * answer, the channel list kept in the settings table, and the requests the server recorded.
 * Server answers are set up before the call that needs them, and online() and offline() decide
 * whether the server can be reached. The tests hold that a good answer renews the kept list, while
 * a failed one leaves it as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/alerts/alert_delivery.h"
#include "engine/alerts/alert_text.h"
#include "engine/api/tests/server_methods_fixture.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;

using AlertMethods = ServerMethods;

// The extra key "x" shows that a channel's unknown keys are kept. A json object holds its keys
// sorted, so dump() gives one fixed text that can be compared with the stored setting.
const json kList = json::array({{{"confirmed", true}, {"id", "c-1"}, {"kind", "email"}, {"x", 1}}});

TEST_F(AlertMethods, EventsNewestFirstUpToTheLimit) {
  EXPECT_EQ(ok("events"), json::array());
  // The times fall as the rows are added: kNow + 7, then + 3, then + 1. The row expected first
  // below is the one at kNow + 1, so "newest" means added last, not the latest time.
  for (int to : {7, 3, 1}) {
    json event = sample_alert_event();
    event["to"] = to;
    ASSERT_TRUE(engine_->db->write([&](db::Writer& w) {
      return w->execute("INSERT INTO alert_events (key,at,rule,event) VALUES (?1,?2,'top',?3)",
                        "k" + std::to_string(to), engine::testing::kNow + to, event.dump());
    }));
  }
  json events = ok("events");
  ASSERT_EQ(events.size(), 3u);
  json newest = sample_alert_event();
  newest["to"] = 1;
  AlertText text = alert_text(newest);
  EXPECT_EQ(events[0],
            (json{{"at", engine::testing::kNow + 1}, {"body", text.body}, {"title", text.title}}));
  // A limit of 0 answers nothing, and a negative one holds nothing back: -1 gives all three rows.
  EXPECT_EQ(ok("events", {{"limit", 0}}), json::array());
  EXPECT_EQ(ok("events", {{"limit", 2}}).size(), 2u);
  EXPECT_EQ(ok("events", {{"limit", -1}}).size(), 3u);
  auto bad = call("events", {{"limit", "10"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "VALIDATION_FAILED");
  EXPECT_TRUE(bad.error().detail.value_or("").starts_with("limit: "));
}

TEST_F(AlertMethods, TheSampleIsOneNoticeAndNothingElse) {
  (void)event_types();
  // The event_types() call above emptied the receiver, so whatever is read below was sent by this
  // call.
  EXPECT_EQ(ok("alerts.sample"), nullptr);
  std::vector<json> seen;
  while (auto event = receiver_->try_recv()) seen.push_back(*event);
  AlertText text = alert_text(sample_alert_event());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (json{{"body", text.body}, {"title", text.title}, {"type", "notify"}}));
  // The sample stays on this machine; only channel.test goes through the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AlertMethods, ChannelsFromTheStoredListWhenTheServerIsDown) {
  offline();
  EXPECT_EQ(ok("channels"), json::array());  // never fetched

  online();
  // Reading the channels while online both answers the list and stores it, which is what the
  // offline read further down depends on.
  server_.on("GET", "/v1/alerts/channels", json_response(kList.dump()));
  EXPECT_EQ(ok("channels"), kList);
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kChannels), kList.dump());

  offline();
  EXPECT_EQ(ok("channels"), kList);
  // This server can be reached but answers 503. The stored list is used then too, just as when
  // there is no connection.
  server_.on("GET", "/v1/alerts/channels", error_response(503, "SERVER_UNAVAILABLE", "Down."));
  online();
  EXPECT_EQ(ok("channels"), kList);
}

TEST_F(AlertMethods, ChannelChangesRefreshTheStoredList) {
  server_.on("POST", "/v1/alerts/channels",
             json_response(R"({"channel":{"confirmed":false,"id":"c-1"}})"));
  server_.on("POST", "/v1/alerts/channels/c-1/confirm", json_response(R"({"ok":true})"));
  server_.on("DELETE", "/v1/alerts/channels/c-1", json_response(R"({"gone":1})"));
  // One list for each of the three changes below, in order: unconfirmed after the add, confirmed
  // after the confirm, empty after the removal. An extra fetch would shift the later answers.
  server_.script("GET", "/v1/alerts/channels",
                 {json_response(R"([{"confirmed":false,"id":"c-1","kind":"email"}])"),
                  json_response(kList.dump()), json_response("[]")});

  // Only the keys a channel has go to the server, whatever else the caller sends.
  EXPECT_EQ(
      ok("channel.add", {{"kind", "email"}, {"email", "a@b.example"}, {"path", "/x"}, {"n", 1}}),
      json::parse(R"({"channel":{"confirmed":false,"id":"c-1"}})"));
  auto added = seen("/v1/alerts/channels");
  ASSERT_EQ(added.size(), 2u);  // the add, then the list
  EXPECT_EQ(added[0].seen.body, R"({"email":"a@b.example","kind":"email"})");
  EXPECT_TRUE(added[0].signature_ok);
  EXPECT_EQ(added[0].seen.header("idempotency-key"), "");
  EXPECT_EQ(added[1].seen.method, "GET");
  EXPECT_EQ(json::parse(*get_setting(*engine_->db, setting_key::kChannels))[0]["confirmed"], false);

  EXPECT_EQ(ok("channel.confirm", {{"id", "c-1"}, {"code", "123456"}}), json({{"ok", true}}));
  EXPECT_EQ(seen("/v1/alerts/channels/c-1/confirm")[0].seen.body, R"({"code":"123456"})");
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kChannels), kList.dump());

  // Adding and confirming pass the server's answer on, but a removal answers null whatever the
  // server sent, here {"gone":1}.
  EXPECT_EQ(ok("channel.remove", {{"id", "c-1"}}), nullptr);
  EXPECT_EQ(seen("/v1/alerts/channels/c-1")[0].seen.body, "");
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kChannels), "[]");
}

TEST_F(AlertMethods, ARefusedChangeIsTheErrorAndLeavesTheList) {
  server_.on("POST", "/v1/alerts/channels", error_response(409, "CONFLICT", "Already there."));
  auto refused = call("channel.add", {{"kind", "email"}, {"email", "a@b.example"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "CONFLICT");
  EXPECT_EQ(refused.error().message, "Already there.");
  EXPECT_EQ(refused.error().detail, "req-1");
  EXPECT_EQ(seen("/v1/alerts/channels").size(), 1u);  // no list fetched after it
  // The setting was never written, which is not the same as holding an empty list "[]".
  EXPECT_FALSE(get_setting(*engine_->db, setting_key::kChannels));

  offline();
  auto down = call("channel.remove", {{"id", "c-1"}});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().code(), "SERVER_UNAVAILABLE");
}

TEST_F(AlertMethods, ChannelArgumentsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::string_view method;
    json args;
    // An empty detail_start matches any detail and also a missing one, so those rows check only
    // the code.
    std::string_view code, detail_start;
  } cases[] = {
      {"channel.add", {{"email", 5}}, "VALIDATION_FAILED", "email: "},
      {"channel.add",
       {{"kind", "email"}, {"email", std::string(255, 'a')}},
       "VALIDATION_FAILED",
       ""},
      {"channel.confirm", {{"id", "c-1"}}, "VALIDATION_FAILED", "code: "},
      {"channel.confirm", {{"code", "1"}}, "VALIDATION_FAILED", "id: "},
      {"channel.confirm", {{"id", "a/b"}, {"code", "1"}}, "NOT_FOUND", ""},
      {"channel.confirm", {{"id", std::string(64, 'a')}}, "NOT_FOUND", ""},
      {"channel.remove", {{"id", "../tickets"}}, "NOT_FOUND", ""},
      {"channel.remove", {{"id", ""}}, "NOT_FOUND", ""},
      {"channel.test", {{"id", nullptr}}, "VALIDATION_FAILED", "id: "},
  };
  // The rows for channel.confirm fix the order of its checks. A 64-letter id without a code is
  // NOT_FOUND, while "c-1" without a code fails on the code: the id's form is judged before the
  // code is read.
  for (const Case& c : cases) {
    auto answer = call(c.method, c.args);
    ASSERT_FALSE(answer) << c.method << " " << c.args;
    EXPECT_EQ(answer.error().code(), c.code) << c.args;
    EXPECT_TRUE(answer.error().detail.value_or("").starts_with(c.detail_start)) << c.args;
  }
  auto long_email = call("channel.add", {{"email", std::string(255, 'a')}});
  EXPECT_EQ(long_email.error().message, "That text is too long.");
  // An id that cannot stand in the request path is answered like a channel that is gone, without a
  // detail that explains the form.
  auto bad_id = call("channel.remove", {{"id", "a b"}});
  EXPECT_EQ(bad_id.error().message, "That is not here any more.");
  EXPECT_FALSE(bad_id.error().detail);
  // Covers all the calls above: none of them reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AlertMethods, TheTestGoesToTheOneChannelGiven) {
  server_.on("POST", "/v1/alerts/send", json_response("{}"));
  // Any text will do: it travels in the body, and the server decides.
  EXPECT_EQ(ok("channel.test", {{"id", "not/confirmed"}}), nullptr);
  auto sent = seen("/v1/alerts/send");
  ASSERT_EQ(sent.size(), 1u);
  // json::array keeps the event inside a list of one; plain braces around a single json value can
  // be read as a copy of that value.
  EXPECT_EQ(json::parse(sent[0].seen.body), (json{{"channels", {"not/confirmed"}},
                                                  {"events", json::array({sample_alert_event()})},
                                                  {"kind", "test"}}));
}

}  // namespace
}  // namespace quorvix::engine::api
