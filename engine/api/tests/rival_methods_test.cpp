/*
 * Sends competitor and developer requests through the request layer, then checks what they answer,
 * announce and record. The fixture stores one iOS app by developer "d1" and makes a product of it.
 * The competitor test adds, links, deletes and restores, reading the library back in between. The
 * developer test follows "d1" through two of its apps and expects a single entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_info.h"
#include "db/library/apps.h"
#include "db/library/products.h"
#include "db/undo.h"
#include "engine/api/tests/api_fixture.h"

namespace quorvix::engine::api {
namespace {

using nlohmann::json;

class RivalMethods : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    own_ = store_app(core::StoreKind::Ios, "100", "Habits: Daily", "d1");
    auto id =
        db::add_product(db(), db::NewProduct{"app", "Habits", "", "", own_, {}, {"us"}}, kNow);
    ASSERT_TRUE(id);
    product_ = *id;
    // The tests compare whole event lists, so anything left over from setting up would make them
    // fail.
    clear_events();
  }

  // Relies on the newest undo entry coming first, and on there being at least one.
  std::string last_by() { return db::undo_entries(db())->front().by; }

  std::int64_t own_ = 0;
  std::int64_t product_ = 0;
};

TEST_F(RivalMethods, AddLinkAndDelete) {
  const std::int64_t app = store_app(core::StoreKind::Ios, "200", "Streaks - Habit Tracker");
  json added = ok("rival.add", {{"product", product_}, {"app", app}});
  EXPECT_EQ(event_types(), (std::vector<std::string>{"progress", "library"}));
  EXPECT_EQ(last_by(), "you");
  json library = ok("library");
  ASSERT_EQ(library["products"][0]["rivals"].size(), 1u);
  // The competitor goes by the part of the store title before the dash: "Streaks - Habit Tracker"
  // becomes "Streaks", here and in the refusal below.
  EXPECT_EQ(library["products"][0]["rivals"][0]["name"], "Streaks");
  EXPECT_EQ(library["products"][0]["rivals"][0]["id"], added["id"]);

  struct Case {
    std::int64_t app;
    std::string message;
  } refusals[] = {{own_, "That is this app itself."}, {app, "Streaks is already a competitor."}};
  for (const Case& c : refusals) {
    auto refused = call("rival.add", {{"product", product_}, {"app", c.app}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, c.message);
  }

  const std::int64_t play = store_app(core::StoreKind::Play, "com.streaks", "Streaks");
  clear_events();
  EXPECT_TRUE(ok("rival.link", {{"id", added["id"]}, {"app", play}}).is_null());
  EXPECT_EQ(event_types(), (std::vector<std::string>{"progress", "library"}));
  EXPECT_EQ(ok("library")["products"][0]["rivals"][0]["play"]["id"], play);

  // An AI client's addition and deletion are recorded in its name, whatever it sends; the
  // page's deletion by "you".
  const std::int64_t other = store_app(core::StoreKind::Ios, "300", "Loop");
  ASSERT_TRUE(call("rival.add", {{"product", product_}, {"app", other}, {"by", "you"}},
                   Caller::ai("Assistant")));
  EXPECT_EQ(last_by(), "Assistant");
  auto deleted =
      call("rival.delete", {{"id", added["id"]}, {"by", "you"}}, Caller::ai("Assistant"));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(last_by(), "Assistant");
  // Undoing the deletion restores Streaks under its old id. With Loop that makes two, and the next
  // deletion can use added["id"] again.
  ok("undo", {{"id", (*deleted)["undo"]}});
  EXPECT_EQ(ok("library")["products"][0]["rivals"].size(), 2u);
  ASSERT_TRUE(call("rival.delete", {{"id", added["id"]}}));
  EXPECT_EQ(last_by(), "you");
}

TEST_F(RivalMethods, FollowingDevelopers) {
  EXPECT_EQ(ok("developers"), json::array());
  const std::int64_t play = store_app(core::StoreKind::Play, "com.acme", "Acme");
  // This app was stored without a developer id. The answer is null, not an error, and nothing is
  // announced.
  EXPECT_TRUE(ok("developer.watch", {{"app", play}}).is_null());
  EXPECT_TRUE(event_types().empty());

  json followed = ok("developer.watch", {{"product", product_}, {"app", own_}});
  EXPECT_EQ(followed["id"], "d1");
  EXPECT_EQ(followed["productId"], product_);
  EXPECT_TRUE(followed["checkedAt"].is_null());
  const std::int64_t same = store_app(core::StoreKind::Ios, "101", "Habits Pro", "d1");
  // A second app by "d1" leads to the entry that is already there, so the list stays at one.
  EXPECT_EQ(ok("developer.watch", {{"app", same}})["id"], "d1");
  EXPECT_EQ(ok("developers").size(), 1u);
  for (const std::string& type : event_types()) EXPECT_NE(type, "library");

  EXPECT_TRUE(ok("developer.unwatch", {{"id", "d1"}}).is_null());
  // Unfollowing an id that was not followed gives the same null answer as a real one.
  EXPECT_TRUE(ok("developer.unwatch", {{"id", "nobody"}}).is_null());
  EXPECT_EQ(ok("developers"), json::array());
}

}  // namespace
}  // namespace quorvix::engine::api
