#include <gtest/gtest.h>

#include "engine/api/dispatch.h"
#include "engine/api/written_answer.h"
#include "engine/settings/settings_update.h"
#include "mcp/rpc.h"
#include "mcp/tests/mcp_fixture.h"

namespace quorvix::mcp::testing {
namespace {

// The change tools against a real engine: what they announce on the event channel, and
// that the change they made is taken back through the request interface.
class ChangeOnEngine : public McpFixture {
 protected:
  void SetUp() override {
    McpFixture::SetUp();
    catalogue_ = std::make_unique<McpServer>(*engine_, tools());
    ASSERT_TRUE(engine::update_settings(*engine_, engine::Caller::page(), {{"aiRemove", true}}));
    auto added = page("product.add", {{"name", "Garden"}, {"countries", {"de", "us", "fr"}}});
    product_ = added["id"];
  }
  json page(std::string_view method, json args) {
    auto answer = engine::api::dispatch(*engine_, engine::Caller::page(), method, std::move(args));
    EXPECT_TRUE(answer) << method;
    // The keywords answer comes written; the test reads it back as a value.
    return answer ? engine::api::answer_value(std::move(*answer)) : json();
  }
  json call(const std::string& name, json args) {
    std::optional<std::string> session;
    auto answer = dispatch_rpc(
        *catalogue_, "Cursor",
        {{"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}},
        session);
    return answer ? (*answer)["result"] : json();
  }
  // The "ai-change" events sent since the receiver was made.
  std::vector<json> ai_changes(engine::EventReceiver& events) {
    std::vector<json> out;
    while (auto event = events.try_recv()) {
      if ((*event)["type"] == "ai-change") out.push_back(*event);
    }
    return out;
  }
  std::size_t tracked() { return page("keywords", {{"product", product_}})["rows"].size(); }

  std::unique_ptr<McpServer> catalogue_;
  std::int64_t product_ = 0;
};

TEST_F(ChangeOnEngine, AnnouncesTheChangeWithItsUndoIdAndTheChangeCanBeTakenBack) {
  engine::EventReceiver events = engine_->events.subscribe();
  json added = call("add_keywords",
                    {{"app", product_}, {"keywords", "sleep, rain"}, {"countries", "de, us, fr"}});
  ASSERT_EQ(added["isError"], false) << added.dump();
  EXPECT_EQ(added["structuredContent"]["added"], 6);
  std::vector<json> changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor added 6 keywords to Garden");
  ASSERT_TRUE(changes[0]["undo"].is_number_integer());
  json entries = page("changes", nullptr);
  EXPECT_EQ(entries[0]["id"], changes[0]["undo"]);
  EXPECT_EQ(entries[0]["by"], "Cursor");

  // One keyword in three countries is three rows.
  json removed = call("remove_keywords", {{"app", product_}, {"keywords", "SLEEP"}});
  EXPECT_EQ(removed["structuredContent"]["removed"], 3) << removed.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor removed SLEEP from Garden");
  EXPECT_EQ(tracked(), 3U);
  page("undo", {{"id", changes[0]["undo"]}});
  EXPECT_EQ(tracked(), 6U);

  // Copies are recorded as the client's.
  json copied =
      call("copy_keywords", {{"app", product_}, {"keywords", "rain"}, {"countries", "gb"}});
  ASSERT_EQ(copied["isError"], false) << copied.dump();
  EXPECT_EQ(ai_changes(events)[0]["text"], "Cursor tracked rain in gb");
  EXPECT_EQ(page("changes", nullptr)[0]["by"], "Cursor");

  // A note's undo id is the note's own, whatever the page did meanwhile.
  json noted = call("set_note", {{"app", product_}, {"text", "launch"}, {"day", "2026-12-01"}});
  ASSERT_EQ(noted["isError"], false) << noted.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor wrote a note for Garden");
  if (!changes[0]["undo"].is_null()) {
    EXPECT_EQ(page("changes", nullptr)[0]["label"], "Added a note");
  }

  json tagged = call("manage_tags", {{"app", product_}, {"tag", "Brand"}, {"keywords", "rain"}});
  ASSERT_EQ(tagged["isError"], false) << tagged.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor changed the tag Brand");
  EXPECT_EQ(page("changes", nullptr)[0]["id"], changes[0]["undo"]);
  EXPECT_EQ(page("changes", nullptr)[0]["by"], "Cursor");

  json country = call("remove_country", {{"app", product_}, {"country", " FR "}});
  EXPECT_EQ(country["structuredContent"]["removed"], "fr") << country.dump();
  changes = ai_changes(events);
  ASSERT_EQ(changes.size(), 1U);
  EXPECT_EQ(changes[0]["text"], "Cursor stopped checking fr for Garden");
  page("undo", {{"id", changes[0]["undo"]}});
  EXPECT_EQ(page("library", nullptr)["products"][0]["countries"],
            json::array({"de", "us", "fr", "gb"}));
}

TEST_F(ChangeOnEngine, RemovesOnlyTheUsersOwnTopics) {
  json topic = call("add_review_topic", {{"name", "Dark mode"}, {"words", "dark, night"}});
  ASSERT_EQ(topic["isError"], false) << topic.dump();
  const json id = topic["structuredContent"]["topic"];
  auto own = [&] {
    std::size_t n = 0;
    const json listed = page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}});
    for (const json& t : listed["topics"]) {
      if (t["own"] == true) ++n;
    }
    return n;
  };
  const std::size_t all_before =
      page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}})["topics"].size();
  EXPECT_EQ(own(), 1U);
  // Topic ids that are not the user's own remove nothing, built-in topics included.
  for (int other = 0; other < 40; ++other) {
    if (other == id) continue;
    EXPECT_EQ(call("remove_review_topic", {{"topic", other}})["isError"], false);
  }
  EXPECT_EQ(
      page("topics", {{"apps", json::array()}, {"filter", {{"lang", "en"}}}})["topics"].size(),
      all_before);
  EXPECT_EQ(call("remove_review_topic", {{"topic", id}})["structuredContent"]["removed"], true);
  EXPECT_EQ(own(), 0U);
}

}  // namespace
}  // namespace quorvix::mcp::testing
