/*
 * Follows support tickets from the request through the outbox to a scripted server and back into
 * the stored list. A request is queued first and sent at once. If the server cannot be reached or
 * is busy, the row waits for a later flush; if the server refuses the ticket, the row is dropped
 * and the reason is answered. The tests tell these cases apart by the answer, the rows still
 * waiting and the requests the server saw. The last two cover reading the list and marking it
 * read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/api/tests/server_methods_fixture.h"
#include "engine/server/outbox_delivery.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;
using quorvix::testing::error_response;
using quorvix::testing::json_response;

using TicketMethods = ServerMethods;

const std::string kList = R"({"tickets":[{"id":"t-1","unread":true}]})";

TEST_F(TicketMethods, AnOfflineTicketWaitsAndGoesLaterUnderTheSameKey) {
  offline();
  EXPECT_EQ(waiting(), 0);
  // No list has been stored yet, so "tickets" is null.
  EXPECT_EQ(ok("ticket.new", {{"topic", "problem"}, {"message", "It stopped."}}),
            (json{{"sent", false}, {"tickets", nullptr}}));
  EXPECT_EQ(waiting(), 1);
  auto rows = queued();
  ASSERT_EQ(rows.size(), 1u);
  const std::string idem = rows[0].idem;
  EXPECT_TRUE(idem.starts_with("ticket-"));
  // The prefix "ticket-" has 7 characters and the random part 24, which makes 31.
  EXPECT_EQ(idem.size(), 31u);

  // Back online: the first try still fails, the next one goes out; both carry the same key.
  online();
  server_.script("POST", "/v1/tickets",
                 {error_response(503, "SERVER_UNAVAILABLE", "Busy."), json_response("{}")});
  server_.on("GET", "/v1/tickets", json_response(kList));
  // The clock moves on an hour before each flush, so that the row is due again after the failed
  // try before it.
  set_now(engine::testing::kNow + 3600);
  // A 503 is a passing failure: the flush reports it and the row stays, unlike the refusals tested
  // further down.
  EXPECT_FALSE(flush_outbox(*engine_));
  EXPECT_EQ(waiting(), 1);
  set_now(engine::testing::kNow + 7200);
  EXPECT_TRUE(flush_outbox(*engine_));
  EXPECT_EQ(waiting(), 0);
  std::vector<std::string> keys;
  for (const auto& request : server_.requests()) {
    // The flush also fetches the list, so GET requests are left out.
    if (request.seen.method != "POST") continue;
    keys.push_back(request.seen.header("idempotency-key"));
    EXPECT_EQ(request.seen.body, R"({"message":"It stopped.","topic":"problem"})");
  }
  // The repeated key lets a server recognise a second try as the same ticket and not open another.
  EXPECT_EQ(keys, (std::vector<std::string>{idem, idem}));
  // Without "fresh" this reads just the stored copy, so the successful flush must have saved the
  // list.
  EXPECT_EQ(ok("tickets"), json::parse(kList));
}

TEST_F(TicketMethods, AnAcceptedTicketAnswersTheFreshList) {
  server_.on("POST", "/v1/tickets", json_response("{}"));
  server_.on("POST", "/v1/tickets/t-1/messages", json_response("{}"));
  server_.on("POST", "/v1/tickets/t-1/close", json_response("{}"));
  server_.on("GET", "/v1/tickets", json_response(kList));
  (void)event_types();

  // None of the ticket's keys is required: an empty object is sent as it is.
  EXPECT_EQ(ok("ticket.new", json::object()),
            (json{{"sent", true}, {"tickets", json::parse(kList)}}));
  EXPECT_EQ(event_types(), std::vector<std::string>{"tickets"});
  EXPECT_EQ(ok("ticket.new", json::object())["sent"], true);
  auto made = seen("/v1/tickets");
  ASSERT_EQ(made.size(), 4u);  // two tickets, each followed by the list
  EXPECT_EQ(made[0].seen.body, "{}");
  EXPECT_TRUE(made[0].signature_ok);
  // Requests 0 and 2 are the two POSTs. Their bodies are the same, so different keys are what
  // keeps them two tickets.
  EXPECT_NE(made[0].seen.header("idempotency-key"), made[2].seen.header("idempotency-key"));

  EXPECT_EQ(ok("ticket.reply", {{"id", "t-1"}, {"message", "Thanks"}})["sent"], true);
  // The ticket's id goes into the path and is not repeated in the body.
  EXPECT_EQ(seen("/v1/tickets/t-1/messages")[0].seen.body, R"({"message":"Thanks"})");
  EXPECT_EQ(ok("ticket.close", {{"id", "t-1"}})["sent"], true);
  EXPECT_EQ(seen("/v1/tickets/t-1/close")[0].seen.body, "{}");
  EXPECT_EQ(waiting(), 0);
}

TEST_F(TicketMethods, ARefusedTicketIsNotSentSaysWhyAndLeavesTheOutbox) {
  server_.on("POST", "/v1/tickets", error_response(422, "VALIDATION_FAILED", "Too short."));
  server_.on("POST", "/v1/tickets/t-1/close", error_response(404, "NOT_FOUND", "No ticket."));
  struct Case {
    std::string method;
    json args;
    std::string message;
  } cases[] = {
      {"ticket.new", {{"message", "Hi"}}, "Too short."},
      {"ticket.close", {{"id", "t-1"}}, "No ticket."},
  };
  for (const Case& c : cases) {
    // The request itself succeeds although the server said no; the refusal is told by "sent" and
    // "message".
    EXPECT_EQ(ok(c.method, c.args),
              (json{{"message", c.message}, {"sent", false}, {"tickets", nullptr}}))
        << c.method;
    // A row merely put off for later would show up here too, so an empty list means it was
    // removed.
    EXPECT_TRUE(queued().empty()) << c.method;
    EXPECT_EQ(waiting(), 0) << c.method;
  }
}

TEST_F(TicketMethods, ANewTicketCarriesOnlyTicketKeys) {
  server_.on("POST", "/v1/tickets", json_response("{}"));
  server_.on("GET", "/v1/tickets", json_response(kList));
  // "path", "body" and "by" are not ticket keys. They are dropped without an error, and "path"
  // does not change where the request goes.
  ASSERT_TRUE(call("ticket.new", {{"topic", "idea"},
                                  {"subject", "Dark mode"},
                                  {"message", "Please."},
                                  {"technical", "Quorvix 0.1.12, linux"},
                                  {"path", "/v1/config"},
                                  {"body", {{"x", 1}}},
                                  {"by", "someone"}}));
  EXPECT_EQ(json::parse(seen("/v1/tickets")[0].seen.body),
            (json{{"message", "Please."},
                  {"subject", "Dark mode"},
                  {"technical", "Quorvix 0.1.12, linux"},
                  {"topic", "idea"}}));
  EXPECT_TRUE(seen("/v1/config").empty());

  // The first case has the wrong type, and the detail names the argument. The other two are one
  // byte over their limits, 16,000 for the message and 40 for the topic.
  struct Case {
    json args;
    std::string_view message, detail_start;
  } refused[] = {
      {{{"subject", 3}}, "Something in that request was not right.", "subject: "},
      {{{"message", std::string(16'001, 'm')}}, "That text is too long.", ""},
      {{{"topic", std::string(41, 't')}}, "That text is too long.", ""},
  };
  for (const Case& c : refused) {
    auto answer = call("ticket.new", c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_TRUE(answer.error().detail.value_or("").starts_with(c.detail_start));
  }
  EXPECT_EQ(waiting(), 0);
}

TEST_F(TicketMethods, IdsThatCannotGoIntoAPathQueueNothing) {
  // An id becomes part of the request path, so these are refused: one that is too long, an empty
  // one, and ones with a slash, dots, a query or a percent sign.
  for (const std::string& id : {std::string(64, 'a'), std::string(), std::string("a/b"),
                                std::string(".."), std::string("t-1?x=1"), std::string("%2F")}) {
    for (std::string_view method : {"ticket.reply", "ticket.close"}) {
      // Both methods get a message, so the id is the one thing wrong.
      auto answer = call(method, {{"id", id}, {"message", "m"}});
      ASSERT_FALSE(answer) << method << " " << id;
      EXPECT_EQ(answer.error().code(), "NOT_FOUND");
      EXPECT_EQ(answer.error().message, "That is not here any more.");
    }
  }
  // The id is good here, so the check goes on to the missing message and names it.
  auto no_message = call("ticket.reply", {{"id", "t-1"}});
  ASSERT_FALSE(no_message);
  EXPECT_TRUE(no_message.error().detail.value_or("").starts_with("message: "));
  EXPECT_EQ(waiting(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TicketMethods, TheListFromTheStoredCopy) {
  // With nothing stored the answer is an empty list, while a queued ticket answers null for the
  // same state.
  EXPECT_EQ(ok("tickets"), (json{{"tickets", json::array()}}));
  auto bad = call("tickets", {{"fresh", "yes"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().detail.value_or("").starts_with("fresh: "));
  EXPECT_TRUE(server_.requests().empty());

  server_.on("GET", "/v1/tickets", json_response(kList));
  EXPECT_EQ(ok("tickets", {{"fresh", true}}), json::parse(kList));
  offline();
  // The fetch fails now, and the copy saved by the call before it answers instead. It lies in the
  // data folder, so it outlived the first engine.
  EXPECT_EQ(ok("tickets", {{"fresh", true}}), json::parse(kList));
  // Marking as read does not report that the server is down.
  EXPECT_EQ(ok("tickets.read"), nullptr);
}

TEST_F(TicketMethods, MarkingReadPostsAnEmptyObjectThenReloads) {
  server_.on("POST", "/v1/tickets/read", json_response("{}"));
  server_.on("GET", "/v1/tickets", json_response(kList));
  EXPECT_EQ(ok("tickets.read"), nullptr);
  ASSERT_EQ(seen("/v1/tickets/read").size(), 1u);
  EXPECT_EQ(seen("/v1/tickets/read")[0].seen.body, "{}");
  // No list was asked for in this test, so the stored copy can only come from the reload after the
  // POST.
  EXPECT_EQ(get_setting(*engine_->db, setting_key::kTickets), kList);
}

}  // namespace
}  // namespace quorvix::engine::api
