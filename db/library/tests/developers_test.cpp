/*
 * Exercises following a developer, checking its app list, listing and unfollowing, with the tables
 * filled by plain SQL. A follow starts from the id of an app row, and the checks after it go by
 * the developer's own id. Each check compares the list it is given with the one the last check
 * left in developers.keys and then replaces that, so the order of checks inside a test decides
 * what counts as new or gone.
 */
#include "db/library/developers.h"

#include <gtest/gtest.h>

#include "testing/clock.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

// App 10 is the row that leads to developer 900. Apps 11 and 12 are there to be turned down, and
// 13 and 14 have names whose order depends on upper and lower case.
class Developers : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','Tide',0),"
        "(2,'app','Moon',0);"
        "INSERT INTO apps (id,store,key,name,developer,developer_id,seen_at) VALUES "
        "(10,'ios','111','Tide Clock','Harbour Apps','900',0),"
        "(11,'ios','112','Plain','No Id',NULL,0),"
        "(12,'play','com.x','Tide','Harbour Apps','900',0),"
        "(13,'ios','113','Zeta One','Zeta Apps','901',0),"
        "(14,'ios','114','Alpha One','alpha studio','902',0)");
  }
  // Reads the raw column, so a test sees the exact stored JSON with its key order. The optional
  // that is left stands for a NULL column.
  std::optional<std::string> keys() {
    return *t->read([](Connection& c) {
      return c.query_one<std::optional<std::string>>("SELECT keys FROM developers WHERE id='900'");
    });
  }
  testing::TestDb t;
};

TEST_F(Developers, FirstCheckOnlyRecordsLaterChecksReportNewAndGoneApps) {
  auto followed = follow_developer(t.db(), 1, 10, 50);
  ASSERT_TRUE(followed && *followed);
  EXPECT_EQ(**followed, (Developer{"900", "Harbour Apps", 1, 0, std::nullopt}));

  const DeveloperApp first[] = {{"b", "Bee"}, {"a", "Ant"}};
  // Nothing was stored before, so both apps are recorded without being reported as new. They go in
  // as b, a and are stored as a, b.
  auto check = check_developer_apps(t.db(), "900", first, 100);
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->new_apps.empty());
  EXPECT_TRUE(check->gone_apps.empty());
  EXPECT_EQ(keys(), R"({"a":"Ant","b":"Bee"})");
  auto listed = list_developers(t.db());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->front(), (Developer{"900", "Harbour Apps", 1, 2, 100}));

  // Renamed b stays out of both lists; keys sort in byte order ("B" before "a").
  const DeveloperApp second[] = {{"c", "Cat"}, {"b", "Bee 2"}, {"B", "Big"}, {"c", "Cow"}};
  check = check_developer_apps(t.db(), "900", second, 200);
  ASSERT_TRUE(check);
  // Against the stored a and b, the given c, b, B, c leaves B and c as new and a as gone. The
  // second c wins, hence Cow and not Cat.
  EXPECT_EQ(check->new_apps, (std::vector<DeveloperApp>{{"B", "Big"}, {"c", "Cow"}}));
  EXPECT_EQ(check->gone_apps, (std::vector<DeveloperApp>{{"a", "Ant"}}));
  EXPECT_EQ(keys(), R"({"B":"Big","b":"Bee 2","c":"Cow"})");

  // An empty list is recorded as an empty object.
  check = check_developer_apps(t.db(), "900", {}, 300);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->gone_apps.size(), 3u);
  EXPECT_EQ(keys(), "{}");
  EXPECT_EQ(list_developers(t.db())->front().apps, 0);
}

TEST_F(Developers, FollowsOnlyAppStoreDevelopersAndKeepsTheFirstFollow) {
  // App 11 has no developer id, 12 is a play row and 99 does not exist. Each call succeeds with an
  // empty optional instead of failing.
  for (std::int64_t app : {11, 12, 99}) {
    auto none = follow_developer(t.db(), 1, app, testing::wall_now());
    ASSERT_TRUE(none) << app;
    EXPECT_FALSE(*none) << app;
  }
  EXPECT_TRUE(list_developers(t.db())->empty());

  ASSERT_TRUE(follow_developer(t.db(), 1, 10, 50));
  ASSERT_TRUE(check_developer_apps(t.db(), "900", std::vector<DeveloperApp>{{"a", "Ant"}}, 60));
  t.exec("UPDATE apps SET developer='Harbour Ltd' WHERE id=10");
  auto again = follow_developer(t.db(), 2, 10, 70);
  ASSERT_TRUE(again && *again);
  // The second follow takes the new name from the app row, but product 1, the one known app and
  // the check time 60 stay, and so does the follow time 50 read below.
  EXPECT_EQ(**again, (Developer{"900", "Harbour Ltd", 1, 1, 60}));
  auto at =
      t->read([](Connection& c) { return c.query_one<std::int64_t>("SELECT at FROM developers"); });
  EXPECT_EQ(*at, 50);
}

TEST_F(Developers, ListsInByteOrderOfNames) {
  // The developer that must come last is followed first, so insertion order alone could not pass.
  ASSERT_TRUE(follow_developer(t.db(), std::nullopt, 14, testing::wall_now()));
  ASSERT_TRUE(follow_developer(t.db(), std::nullopt, 13, testing::wall_now()));
  auto listed = list_developers(t.db());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "Zeta Apps");
  EXPECT_EQ((*listed)[1].name, "alpha studio");
  EXPECT_EQ((*listed)[1].product_id, std::nullopt);

  nlohmann::ordered_json j = (*listed)[1];
  EXPECT_EQ(j.dump(),
            R"({"id":"902","name":"alpha studio","productId":null,"apps":0,"checkedAt":null})");
}

TEST_F(Developers, UnfollowingAndCheckingAnUnfollowedDeveloper) {
  ASSERT_TRUE(unfollow_developer(t.db(), "900"));
  auto check = check_developer_apps(t.db(), "900", {}, testing::wall_now());
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, DbErrorKind::NotFound);

  ASSERT_TRUE(follow_developer(t.db(), 1, 10, testing::wall_now()));
  ASSERT_TRUE(unfollow_developer(t.db(), "900"));
  EXPECT_TRUE(list_developers(t.db())->empty());
}

TEST_F(Developers, DamagedKeysFailAndLeaveTheRowAsItWas) {
  ASSERT_TRUE(follow_developer(t.db(), 1, 10, testing::wall_now()));
  // This is valid JSON of the wrong shape: a number stands where an app's name belongs.
  t.exec("UPDATE developers SET keys='{\"a\":1}'");
  auto check = check_developer_apps(t.db(), "900", std::vector<DeveloperApp>{{"b", "Bee"}}, 5);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind, DbErrorKind::Json);
  EXPECT_EQ(keys(), R"({"a":1})");
  // One unreadable row makes the whole list fail; it is not skipped.
  auto listed = list_developers(t.db());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, DbErrorKind::Json);
}

TEST_F(Developers, DeletingTheProductDropsItsDevelopers) {
  ASSERT_TRUE(follow_developer(t.db(), 1, 10, testing::wall_now()));
  t.exec("DELETE FROM products WHERE id=1");
  EXPECT_TRUE(list_developers(t.db())->empty());
}

}  // namespace
}  // namespace quorvix::db
