/*
 * Scripts answers on a test server, queues rows in the database outbox, runs flush_outbox and then
 * checks the recorded requests and the rows left behind. The answers and settings have to be in
 * place before the pass, because the pass reads them while it runs. A row that was delivered,
 * refused or had nothing to send is gone afterwards, while a row whose send met an outage stays
 * with a higher attempt count and a later due time. The expected times are offsets from kNow, so
 * they hold only while the engine's clock stands there. The helpers batch_key, next_try_at and
 * ticket_path_ok are checked directly, without an engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/outbox.h"
#include "engine/server/outbox_delivery.h"
#include "engine/settings/settings_table.h"
#include "engine/tests/maker_fixture.h"
#include "testing/log_capture.h"

namespace quorvix::engine {
namespace {

using json = nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;
using quorvix::testing::Response;
using testing::kNow;

class OutboxDelivery : public testing::MakerFixture {
 protected:
  void SetUp() override {
    engine_ = open_maker();
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use engine_
    // without checking it.
    ASSERT_TRUE(engine_);
  }

  // The idem string identifies the row later, in the request header and in the refusals. Passing
  // an earlier `created` makes a row look old without moving the clock.
  void queue(std::string_view kind, json payload, std::string idem, std::int64_t created = kNow) {
    // ASSERT_TRUE returns from this helper only; after a failure here the calling test still runs
    // on.
    ASSERT_TRUE(db::enqueue_outbox(*engine_->db, kind, payload, idem, created));
  }

  // Replaces the stored channel list, from which a pass picks the ids an alerts row is sent to.
  void channels(json list) {
    ASSERT_TRUE(engine_->db->write(
        [&](db::Writer& w) { return put_setting(w, setting_key::kChannels, list.dump()); }));
  }

  // Looking at a time after kNow brings up rows that were put off, which is how the tests tell a
  // delayed row from a deleted one. A failed read gives an empty list, but EXPECT_TRUE has marked
  // the test failed by then, so it can't pass for an empty outbox.
  std::vector<db::OutboxItem> due(std::int64_t at) {
    auto rows = db::due_outbox(*engine_->db, at);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<db::OutboxItem>{};
  }

  std::shared_ptr<Engine> engine_;
};

// The alerts row sits between the two pool rows, so sending strictly in queue order would take
// three requests. Instead p1 and p3 share the first request and the alert follows in the second.
TEST_F(OutboxDelivery, SharedResultsTravelTogetherAndOtherKindsWait) {
  server_.on("POST", "/v1/pool/results", json_response("{}"));
  server_.on("POST", "/v1/alerts/send", json_response("{}"));
  channels(json::array({{{"id", "c1"}, {"kind", "email"}, {"confirmed", true}}}));
  queue("pool", {{"q", 1}}, "p1");
  queue("alerts", {{"channel", "email"}, {"kind", "rank"}, {"events", {1}}}, "a2");
  queue("pool", {{"q", 3}}, "p3");

  ASSERT_TRUE(flush_outbox(*engine_));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].seen.path, "/v1/pool/results");
  EXPECT_EQ(json::parse(requests[0].seen.body), json({{"results", {{{"q", 1}}, {{"q", 3}}}}}));
  EXPECT_TRUE(requests[0].signature_ok);
  EXPECT_EQ(requests[1].seen.path, "/v1/alerts/send");
  // The stored "channel":"email" has become the ids of the matching confirmed channels. Comparing
  // raw text works because nlohmann::json writes object keys in sorted order.
  EXPECT_EQ(requests[1].seen.body, R"({"channels":["c1"],"events":[1],"kind":"rank"})");
  EXPECT_EQ(requests[1].seen.header("idempotency-key"), "a2");
  EXPECT_TRUE(due(kNow).empty());
}

// A batch of one keeps its row's own key. The key of a larger batch has to change when any row
// changes, here p3 against p4 behind the same p1, and has to come out the same when computed
// again, so that resending an unchanged batch repeats its key.
TEST(OutboxBatchKey, ComesFromEveryRowOfTheBatch) {
  std::vector<db::OutboxItem> one = {{1, "pool", {}, 0, kNow, "p1"}};
  std::vector<db::OutboxItem> two = {{1, "pool", {}, 0, kNow, "p1"},
                                     {3, "pool", {}, 0, kNow, "p3"}};
  std::vector<db::OutboxItem> other = {{1, "pool", {}, 0, kNow, "p1"},
                                       {4, "pool", {}, 0, kNow, "p4"}};
  EXPECT_EQ(batch_key(one), "p1");
  EXPECT_NE(batch_key(two), "p1");
  EXPECT_NE(batch_key(two), batch_key(other));
  EXPECT_EQ(batch_key(two), batch_key(two));
}

// The limit is 86,400 seconds and is inclusive: a row exactly that old is still sent, and one
// second more drops it. The same limit covers pool and playpool rows.
TEST_F(OutboxDelivery, SharedResultsOlderThanADayAreDroppedUnsent) {
  server_.on("POST", "/v1/pool/results", json_response("{}"));
  queue("pool", {{"q", "old"}}, "old", kNow - 86'401);
  queue("playpool", {{"q", "old"}}, "oldplay", kNow - 86'401);
  queue("pool", {{"q", "edge"}}, "edge", kNow - 86'400);

  ASSERT_TRUE(flush_outbox(*engine_));
  auto requests = server_.requests();
  // Three rows were queued, so a single request shows that neither old row was sent, under its own
  // kind or along with the edge row.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].seen.body), json({{"results", {{{"q", "edge"}}}}}));
  EXPECT_TRUE(due(kNow).empty());
}

// The first ticket enters the pass with two attempts behind it, so its failure puts it off by 120
// to 179 seconds, depending on the jitter. The checks sit on both sides of that range: at kNow +
// 119 it can't be due yet, and at kNow + 179 it must be.
TEST_F(OutboxDelivery, AFailedSendBacksOffWithJitterAndEndsThePass) {
  server_.on("POST", "/v1/tickets", error_response(503, "SERVER_UNAVAILABLE", "Down."));
  queue("ticket", {{"body", {{"text", "help"}}}}, "t1");
  queue("ticket", {{"body", {{"text", "more"}}}}, "t2");
  std::int64_t id = due(kNow).front().id;
  // Putting the row off until time 0 counts an attempt but leaves it due, so two calls raise the
  // count to 2 without any sending.
  ASSERT_TRUE(db::retry_outbox(*engine_->db, std::vector<std::int64_t>{id}, 0));
  ASSERT_TRUE(db::retry_outbox(*engine_->db, std::vector<std::int64_t>{id}, 0));

  auto pass = flush_outbox(*engine_);
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().code(), "SERVER_UNAVAILABLE");
  EXPECT_EQ(server_.requests().size(), 1u);  // the pass stops at the first failure
  auto later = due(kNow + 119);
  ASSERT_EQ(later.size(), 1u);  // only the other ticket
  EXPECT_NE(later[0].id, id);
  auto rows = due(kNow + 179);
  ASSERT_EQ(rows.size(), 2u);
  // Two attempts from the setup and one from the failed send.
  EXPECT_EQ(rows[0].attempts, 3);
}

// The cases fit a base delay plus `unit` times half that base, rounded down. With no attempts the
// base is 5, so 0.999 * 2.5 gives 2 and the result is kNow + 7; with three it is 600, and 0.5 *
// 300 adds 150. From 4 attempts up to the 9 tried here the base is 3600.
TEST(OutboxBackoff, DelaysGrowWithAttemptsAndFollowTheServer) {
  struct Case {
    std::int64_t attempts;
    // Takes the place of a random draw from 0 up to but not including 1, which makes the jitter
    // predictable.
    double unit;
    // The time the server asked for, if it gave one. The later of it and the computed time wins,
    // so kNow + 10 doesn't shorten an hour's wait, and a request for 30 days is cut to 7.
    std::optional<std::int64_t> retry_at;
    std::int64_t next;
  } cases[] = {
      {0, 0.0, {}, kNow + 5},
      {0, 0.999, {}, kNow + 7},
      {2, 0.0, {}, kNow + 120},
      {2, 0.999999, {}, kNow + 179},
      {3, 0.5, {}, kNow + 600 + 150},
      {9, 0.0, {}, kNow + 3600},
      {0, 0.0, kNow + 7200, kNow + 7200},
      {4, 0.0, kNow + 10, kNow + 3600},
      {0, 0.0, kNow + 30 * 86'400, kNow + 7 * 86'400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_try_at(kNow, c.attempts, c.unit, c.retry_at), c.next)
        << c.attempts << " " << c.unit;
  }
}

// A 409 is final for its row, unlike the 503 above: the alert is deleted and the ticket behind it
// is still sent.
TEST_F(OutboxDelivery, RefusalsAreDeletedWithAWarningAndThePassGoesOn) {
  server_.on("POST", "/v1/alerts/send", error_response(409, "CONFLICT", "Seen that."));
  server_.on("POST", "/v1/tickets", json_response("{}"));
  // A delivered ticket makes the pass fetch the ticket list again and store it under kTickets, so
  // this path needs a GET answer besides the POST one.
  server_.on("GET", "/v1/tickets", json_response(R"([{"id":"t"}])"));
  channels(json::array({{{"id", "c1"}, {"kind", "telegram"}, {"confirmed", true}},
                        {{"id", "c2"}, {"kind", "telegram"}, {"confirmed", true}}}));
  queue("alerts", {{"channel", "telegram"}, {"kind", "k"}, {"events", json::array()}}, "a1");
  queue("ticket", {{"body", {{"text", "hi"}}}}, "t2");
  quorvix::testing::LogCapture log;

  ASSERT_TRUE(flush_outbox(*engine_));
  auto alert = seen("/v1/alerts/send");
  ASSERT_EQ(alert.size(), 1u);
  // Both confirmed telegram channels go into one request, not one request per channel.
  EXPECT_EQ(json::parse(alert[0].seen.body)["channels"], json({"c1", "c2"}));
  EXPECT_EQ(seen("/v1/tickets").size(), 2u);  // the ticket, then the reload
  EXPECT_TRUE(due(kNow).empty());
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kTickets), R"([{"id":"t"}])");
  bool warned = false;
  for (const auto& line : log.lines()) {
    // A result of 0 from find means the line begins with this text; what follows it is left open.
    warned = warned || line.find("warning alerts refused: CONFLICT: Seen that.") == 0;
  }
  EXPECT_TRUE(warned);
}

// The status is 200 but the body is an HTML page, so the answer can't have come from the real
// server. It has to count as an outage, since taking it as success would delete results that never
// arrived.
TEST_F(OutboxDelivery, ACaptivePortalAnswerKeepsTheRows) {
  server_.on("POST", "/v1/pool/results",
             Response::text("<html><form>Accept the terms</form></html>", 200));
  queue("pool", {{"q", 1}}, "p1");
  queue("pool", {{"q", 2}}, "p2");

  auto pass = flush_outbox(*engine_);
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error().code(), "SERVER_UNAVAILABLE");
  EXPECT_TRUE(due(kNow).empty());
  // A first failure delays a row by 5 to 7 seconds, so at kNow + 10 both rows of the batch are due
  // again.
  auto rows = due(kNow + 10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].attempts, 1);
}

// No answer is scripted, as nothing may be sent. The email channel is unconfirmed, the confirmed
// one is of another kind, and "mystery" is a kind the pass doesn't know.
TEST_F(OutboxDelivery, RowsWithNothingToSendAreDeletedUnsent) {
  channels(json::array({{{"id", "e"}, {"kind", "email"}, {"confirmed", false}},
                        {{"id", "t"}, {"kind", "telegram"}, {"confirmed", true}}}));
  // The empty events list isn't what stops this row: the alert in the refusal test has one too and
  // is sent.
  queue("alerts", {{"channel", "email"}, {"kind", "k"}, {"events", json::array()}}, "a1");
  queue("mystery", {{"x", 1}}, "m1");
  ASSERT_TRUE(flush_outbox(*engine_));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(due(kNow).empty());
}

// A "path" in the payload chooses the address; the ticket rows above without one went to
// /v1/tickets. A null body is still sent, as the JSON text null.
TEST_F(OutboxDelivery, ATicketGoesToItsOwnPath) {
  server_.on("POST", "/v1/tickets/7/close", json_response("{}"));
  server_.on("GET", "/v1/tickets", json_response("[]"));
  queue("ticket", {{"path", "/v1/tickets/7/close"}, {"body", nullptr}}, "t1");
  ASSERT_TRUE(flush_outbox(*engine_));
  auto closed = seen("/v1/tickets/7/close");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].seen.body, "null");
  EXPECT_TRUE(closed[0].signature_ok);
}

// Accepted are the bare list path and an id followed by /messages or /close. The id must be a
// single non-empty segment, so an extra slash is refused, and so is one written as %2F.
TEST(TicketPath, OnlyTheTicketPathsWithAnIdFitForAPath) {
  struct Case {
    std::string_view path;
    bool ok;
  } cases[] = {
      {"/v1/tickets", true},
      {"/v1/tickets/t-1/messages", true},
      {"/v1/tickets/T9/close", true},
      {"/v1/tickets/", false},
      {"/v1/tickets/read", false},
      {"/v1/tickets//close", false},
      {"/v1/tickets/t-1/delete", false},
      {"/v1/tickets/t-1/close/", false},
      {"/v1/tickets/a/b/close", false},
      {"/v1/tickets/../config/close", false},
      {"/v1/tickets/t%2F1/close", false},
      {"/v1/ticketsx", false},
      {"/v1/config", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ticket_path_ok(c.path), c.ok) << c.path;
  // An id may have up to 63 characters; the 64th makes the path unfit.
  EXPECT_TRUE(ticket_path_ok("/v1/tickets/" + std::string(63, 'a') + "/close"));
  EXPECT_FALSE(ticket_path_ok("/v1/tickets/" + std::string(64, 'a') + "/close"));
}

TEST_F(OutboxDelivery, ATicketRowForAnotherPathIsDroppedUnsent) {
  // This path would answer with success, so the empty request list below shows that the row was
  // stopped before sending.
  server_.on("POST", "/v1/alerts/channels", json_response("{}"));
  queue("ticket", {{"path", "/v1/alerts/channels"}, {"body", {{"kind", "email"}}}}, "t1");
  quorvix::testing::LogCapture log;
  ASSERT_TRUE(flush_outbox(*engine_));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(due(kNow).empty());
  bool warned = false;
  for (const auto& line : log.lines()) {
    warned = warned || line.starts_with("warning ticket refused: not a ticket path");
  }
  EXPECT_TRUE(warned);
}

// All four cases share one server and one outbox, so recorded requests add up from case to case
// while the outbox must be empty again after each.
TEST_F(OutboxDelivery, ARefusedTicketLeavesTheOutboxAndHoldsNothingBack) {
  struct Case {
    int status;
    std::string code;
  } cases[] = {
      {422, "VALIDATION_FAILED"}, {403, "FORBIDDEN"}, {409, "CONFLICT"}, {404, "NOT_FOUND"}};
  server_.on("POST", "/v1/tickets/t-1/close", json_response("{}"));
  server_.on("GET", "/v1/tickets", json_response("[]"));
  std::size_t passes = 0;
  for (const Case& c : cases) {
    ++passes;
    // Scripting the same method and path again replaces the previous case's answer.
    server_.on("POST", "/v1/tickets", error_response(c.status, c.code, "No."));
    // The code is part of the idem strings, which keeps them distinct between cases and lets the
    // refusal be traced to its row.
    queue("ticket", {{"path", "/v1/tickets"}, {"body", {{"message", "keep me"}}}}, "t1-" + c.code);
    queue("ticket", {{"path", "/v1/tickets/t-1/close"}, {"body", json::object()}}, "t2-" + c.code);
    // Collects the error of each refused row under its idem string. A new one per case keeps the
    // expected size at 1.
    OutboxRefusals refusals;
    // A refusal doesn't fail the pass. The check after it looks seven days ahead, the longest
    // delay next_try_at gave above, so a row merely put off would show up.
    ASSERT_TRUE(flush_outbox(*engine_, &refusals)) << c.code;
    // Gone for good, and the newer ticket behind it went out in the same pass.
    EXPECT_TRUE(due(kNow + 7 * 86'400).empty()) << c.code;
    EXPECT_EQ(seen("/v1/tickets/t-1/close").size(), passes) << c.code;
    ASSERT_EQ(refusals.size(), 1u) << c.code;
    EXPECT_EQ(refusals.begin()->first, "t1-" + c.code);
    EXPECT_EQ(refusals.begin()->second.code(), c.code);
    EXPECT_EQ(refusals.begin()->second.message, "No.");
  }
}

}  // namespace
}  // namespace quorvix::engine
