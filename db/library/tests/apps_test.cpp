/*
 * Tests how app records are saved, merged and read back, against a TestDb made anew in each test.
 * Most tests build an AppInfo, save it through upsert_app or save_apps and compare the stored row
 * with an expected App. Columns that App does not carry are fetched with separate SQL. The rest
 * cover row decoding with literal SELECTs, lookup by key and by id, and the rollback of a failed
 * batch.
 */
#include "db/library/apps.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "testing/clock.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using core::AppInfo;
using core::StoreKind;
using testing::TestDb;

// Fills in just store, key and name; the other fields keep their defaults until a test sets them.
AppInfo ios_app(std::string key, std::string name) {
  AppInfo info;
  info.store = StoreKind::Ios;
  info.key = std::move(key);
  info.name = std::move(name);
  return info;
}

// Each call is a write of its own, so two calls in a test act like two separate sightings of the
// app.
DbResult<std::int64_t> upsert(TestDb& t, const AppInfo& info, std::int64_t seen_at) {
  return t->write([&](Writer& w) { return upsert_app(w, info, seen_at); });
}

// developer_id and seen_at are not part of App; read them beside it.
std::tuple<std::optional<std::string>, std::int64_t> hidden_columns(TestDb& t, std::int64_t id) {
  auto row = t->read([&](Connection& c) {
    return c.query_one<std::optional<std::string>, std::int64_t>(
        "SELECT developer_id,seen_at FROM apps WHERE id=?1", id);
  });
  // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. After a failure the caller gets no developer id and a time of 0.
  EXPECT_TRUE(row) << debug_text(row.error());
  return row ? *row : std::tuple<std::optional<std::string>, std::int64_t>{};
}

TEST(UpsertApp, MergesColumnByColumn) {
  // Each case saves `first`, then `second` with the same store and key, and reads the row.
  struct Case {
    std::string what;
    std::function<void(AppInfo&)> first, second;
    // An empty function here means that the second save must leave the visible columns as they
    // were.
    std::function<void(App&)> expect;  // applied to the row as `first` left it
    // Kept apart from `expect` because App has no such field; a case states it when the second
    // save should change it.
    std::optional<std::string> developer_id = "dev-1";
  } cases[] = {
      {"a new name replaces the stored one", [](AppInfo&) {}, [](AppInfo& a) { a.name = "New"; },
       [](App& a) { a.name = "New"; }},
      {"an empty name keeps the stored one", [](AppInfo&) {}, [](AppInfo& a) { a.name = ""; },
       [](App&) {}},
      {"an empty developer keeps the stored one", [](AppInfo&) {},
       [](AppInfo& a) { a.developer = ""; }, [](App&) {}},
      {"a new developer replaces the stored one", [](AppInfo&) {},
       [](AppInfo& a) { a.developer = "Beta Ltd"; }, [](App& a) { a.developer = "Beta Ltd"; }},
      {"an absent developer id keeps the stored one", [](AppInfo&) {},
       [](AppInfo& a) { a.developer_id.reset(); }, [](App&) {}},
      {"a new developer id replaces the stored one", [](AppInfo&) {},
       [](AppInfo& a) { a.developer_id = "dev-2"; }, [](App&) {}, "dev-2"},
      {"an absent icon keeps the stored one", [](AppInfo&) {}, [](AppInfo& a) { a.icon.reset(); },
       [](App&) {}},
      {"a new icon replaces the stored one", [](AppInfo&) {},
       [](AppInfo& a) { a.icon = "https://x/icon2.png"; },
       [](App& a) { a.icon = "https://x/icon2.png"; }},
      {"no categories keeps the stored category", [](AppInfo&) {},
       [](AppInfo& a) { a.categories.clear(); }, [](App&) {}},
      {"the first of two categories is stored", [](AppInfo&) {},
       [](AppInfo& a) {
         // Two entries show that the first one wins: the stored category is "Health", not
         // "Productivity".
         a.categories = {{"6013", "Health"}, {"6007", "Productivity"}};
       },
       [](App& a) { a.category = "Health"; }},
      {"a first record without icon or category gains them later",
       [](AppInfo& a) {
         // Only the first record loses these fields; the second still has them and fills the gaps
         // in the stored row.
         a.icon.reset();
         a.categories.clear();
       },
       [](AppInfo&) {},
       [](App& a) {
         a.icon = "https://x/icon.png";
         a.category = "Lifestyle";
       }},
  };
  TestDb t;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one database, so each takes a key of its own, from "101" up, and starts
    // without a stored row.
    AppInfo first = ios_app(std::to_string(100 + ++n), "Habits");
    first.developer = "Acme";
    first.developer_id = "dev-1";
    first.icon = "https://x/icon.png";
    first.categories = {{"6012", "Lifestyle"}};
    // Copied before either change is applied, so what a case does to the first record does not
    // leak into the second.
    AppInfo second = first;
    c.first(first);
    c.second(second);

    auto id1 = upsert(t, first, 1000);
    ASSERT_TRUE(id1) << debug_text(id1.error());
    auto first_row = app_by_id(t.db(), *id1);
    ASSERT_TRUE(first_row);
    auto id2 = upsert(t, second, 2000);
    ASSERT_TRUE(id2) << debug_text(id2.error());
    // The same store and key must update the existing row, not add another.
    EXPECT_EQ(*id2, *id1);

    // Starting from the row as read back, not from the record, limits the expected difference to
    // what the case states.
    App expected = *first_row;
    c.expect(expected);
    auto row = app_by_id(t.db(), *id1);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row, expected);
    auto [developer_id, seen_at] = hidden_columns(t, *id1);
    EXPECT_EQ(developer_id, c.developer_id);
    // The later time is stored in every case, even when the second record changes no other column.
    EXPECT_EQ(seen_at, 2000);
  }
}

// With nothing stored to fall back on, an unset developer becomes an empty text, while icon,
// category and developer id stay absent.
TEST(UpsertApp, NewRowTakesTheRecordAsItIs) {
  TestDb t;
  AppInfo play;
  play.store = StoreKind::Play;
  play.key = "com.acme.habits";
  play.name = "Habits";
  auto id = upsert(t, play, 50);
  ASSERT_TRUE(id);
  auto row = app_by_id(t.db(), *id);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (App{*id, StoreKind::Play, "com.acme.habits", "Habits", "", {}, {}}));
  EXPECT_EQ(hidden_columns(t, *id), std::make_tuple(std::optional<std::string>(), 50));
}

// Both records carry one key and differ in store and name, so two ids prove that the store is part
// of an app's identity.
TEST(Apps, TheTwoStoresNeverMerge) {
  TestDb t;
  AppInfo ios = ios_app("com.acme.habits", "Habits for iPhone");
  AppInfo play = ios;
  play.store = StoreKind::Play;
  play.name = "Habits for Android";
  auto ios_id = upsert(t, ios, 1);
  auto play_id = upsert(t, play, 1);
  ASSERT_TRUE(ios_id && play_id);
  EXPECT_NE(*ios_id, *play_id);

  auto by_key = app_by_key(t.db(), "com.acme.habits");
  ASSERT_TRUE(by_key);
  ASSERT_TRUE(*by_key);
  EXPECT_EQ((*by_key)->id, *ios_id);

  // With the App Store row gone, the key survives on the Google Play row alone; the lookup must
  // then succeed with an empty answer, not fail.
  t.exec("DELETE FROM apps WHERE store='ios'");
  by_key = app_by_key(t.db(), "com.acme.habits");
  ASSERT_TRUE(by_key);
  EXPECT_FALSE(*by_key) << "a Google Play app is not found by key";
}

TEST(SaveApps, AnswersRowsInInputOrder) {
  TestDb t;
  auto none = save_apps(t.db(), {}, testing::wall_now());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The repeated key checks that the answer has one entry per input, not per stored row: three
  // entries come back, and the first and third are the same app.
  std::vector<AppInfo> infos = {ios_app("2", "Second"), ios_app("1", "First"),
                                ios_app("2", "Second")};
  auto saved = save_apps(t.db(), infos, testing::wall_now());
  ASSERT_TRUE(saved) << debug_text(saved.error());
  ASSERT_EQ(saved->size(), 3u);
  EXPECT_EQ((*saved)[0].name, "Second");
  EXPECT_EQ((*saved)[1].name, "First");
  EXPECT_EQ((*saved)[2], (*saved)[0]);
  EXPECT_NE((*saved)[0].id, (*saved)[1].id);
}

TEST(SaveApps, WritesNothingWhenOneAppFails) {
  TestDb t;
  // The trigger makes SQLite refuse one key, which gives a failure in the middle of a batch.
  t.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON apps WHEN NEW.key='bad' "
      "BEGIN SELECT RAISE(ABORT,'refused'); END");
  // The good app goes first, so a count of 0 shows that its insert was rolled back and not merely
  // never reached.
  std::vector<AppInfo> infos = {ios_app("1", "Good"), ios_app("bad", "Bad")};
  auto saved = save_apps(t.db(), infos, testing::wall_now());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, DbErrorKind::Sql);
  auto count =
      t->read([](Connection& c) { return c.query_one<std::int64_t>("SELECT count(*) FROM apps"); });
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0);
}

TEST(ReadApp, ReadsTheSevenColumns) {
  struct Case {
    std::string sql;
    // Icon and category may be NULL and read as absent. A NULL in id, store, key, name or
    // developer must fail, and each of the last five cases puts it in a different one of these.
    std::optional<App> app;  // none: the row fails with Sql
  } cases[] = {
      {"SELECT 0,7,'play','k','n','d','i','c'", App{7, StoreKind::Play, "k", "n", "d", "i", "c"}},
      {"SELECT 0,7,'other','k','n','','i',NULL", App{7, StoreKind::Ios, "k", "n", "", "i", {}}},
      {"SELECT 0,7,'ios','k','n','d',NULL,NULL", App{7, StoreKind::Ios, "k", "n", "d", {}, {}}},
      {"SELECT 0,NULL,'ios','k','n','d',NULL,NULL", {}},
      {"SELECT 0,7,NULL,'k','n','d',NULL,NULL", {}},
      {"SELECT 0,7,'ios',NULL,'n','d',NULL,NULL", {}},
      {"SELECT 0,7,'ios','k',NULL,'d',NULL,NULL", {}},
      {"SELECT 0,7,'ios','k','n',NULL,NULL,NULL", {}},
  };
  TestDb t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto app = t->read([&](Connection& conn) -> DbResult<App> {
      QUORVIX_TRY_LET(st, conn.prepare(c.sql));
      // The statement has to stand on its row before read_app can take columns from it.
      QUORVIX_TRY(st.step());
      // The leading 0 in each SELECT is a filler: reading from the wrong offset would take it for
      // the id instead of 7.
      return read_app(st, 1);  // the app columns start after the first
    });
    if (c.app) {
      ASSERT_TRUE(app) << debug_text(app.error());
      EXPECT_EQ(*app, *c.app);
    } else {
      ASSERT_FALSE(app);
      EXPECT_EQ(app.error().kind, DbErrorKind::Sql);
    }
  }
}

// Lookup by id reports a missing app as an error, unlike lookup by key, which answers an empty
// optional.
TEST(AppById, AnswersNotFoundForAnUnknownId) {
  TestDb t;
  auto app = app_by_id(t.db(), 404);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().kind, DbErrorKind::NotFound);
}

}  // namespace
}  // namespace quorvix::db
