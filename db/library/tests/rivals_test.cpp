/*
 * Runs the competitor functions against a test database and checks both their answers and the rows
 * they leave in rivals, watched and undo_log. The fixture lays down sample apps and two products;
 * the tests then add, link, delete or undo competitors and compare. Rows are addressed by literal
 * ids, so the order of inserts in the fixture and in a test decides what 1, 2 and 3 stand for. The
 * undo id that an add or a delete hands back goes into apply_undo to reverse it.
 */
#include "db/library/rivals.h"

#include <gtest/gtest.h>

#include "db/library/products.h"
#include "db/library/tests/library_fixture.h"
#include "db/undo.h"
#include "testing/clock.h"
#include "testing/scoped_tz.h"

namespace quorvix::db {
namespace {

using quorvix::testing::wall_now;

using testing::count_rows;
using testing::table_rows;

class Rivals : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(testing::kApps);
    // Mine becomes product 1 with app 4 as its own App Store app, Second becomes product 2 with
    // none. The tests name products by these ids, so the order must stay. The apps go in first
    // because Mine refers to one of them.
    for (auto [name, ios] : {std::pair<std::string, std::optional<std::int64_t>>{"Mine", 4},
                             {"Second", std::nullopt}}) {
      NewProduct p;
      p.kind = "app";
      p.name = name;
      p.ios = ios;
      ASSERT_TRUE(add_product(t.db(), p, wall_now()));
    }
  }
  // The watched day is counted in the local zone.
  quorvix::testing::ScopedTz utc_{"UTC"};
  // Declared after utc_, so the zone is set before the database is made and lasts until it is
  // gone.
  quorvix::testing::TestDb t;
};

TEST_F(Rivals, AddNamesByShortNameWatchesAndCanBeTakenBack) {
  auto added = add_rival(t.db(), 1, 1, "Aide", 86'400 * 3);
  ASSERT_TRUE(added) << debug_text(added.error());
  EXPECT_EQ(table_rows(t, "rivals"), (std::vector<std::string>{"1|1|Tide Clock|1|NULL|1|259200|"}));
  // The day comes from the time passed in: 86'400 * 3 seconds is the start of day 3 in UTC,
  // counted from day 0.
  EXPECT_EQ(count_rows(t, "SELECT since FROM watched WHERE app_id=1"), 3);
  auto entries = undo_entries(t.db());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front().id, added->undo_id);
  EXPECT_EQ(entries->front().label, "Added Tide Clock as a competitor");
  EXPECT_EQ(entries->front().by, "Aide");

  ASSERT_TRUE(apply_undo(t.db(), added->undo_id));
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM rivals"), 0);
  // Undo takes the competitor away, but its app stays watched.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched WHERE app_id=1"), 1);
}

TEST_F(Rivals, RefuseTheProductsOwnAppAndARepeat) {
  ASSERT_TRUE(add_rival(t.db(), 1, 3, "you", wall_now()));
  struct Case {
    std::int64_t product, app;
    std::string_view text;
  } cases[] = {
      {1, 4, "That is this app itself."},
      {1, 3, "Luna is already a competitor."},
  };
  for (const Case& c : cases) {
    auto refused = add_rival(t.db(), c.product, c.app, "you", wall_now());
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind, DbErrorKind::Invalid);
    EXPECT_EQ(refused.error().text, c.text);
  }
  // Another product may follow the same app; a missing product or app is refused.
  ASSERT_TRUE(add_rival(t.db(), 2, 3, "you", wall_now()));
  EXPECT_EQ(add_rival(t.db(), 1, 99, "you", wall_now()).error().kind, DbErrorKind::NotFound);
  // App 1 exists, so here it is the missing product that fails, as an SQL error. The last check of
  // this test shows that the attempt left no watch on app 1.
  EXPECT_EQ(add_rival(t.db(), 99, 1, "you", wall_now()).error().kind, DbErrorKind::Sql);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM rivals"), 2);
  // Two of the six attempts succeeded; a refused one leaves neither a competitor nor an undo
  // entry.
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM undo_log"), 2);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched WHERE app_id=1"), 0);
}

TEST_F(Rivals, PositionsRunOverAllProducts) {
  ASSERT_TRUE(add_rival(t.db(), 1, 1, "you", wall_now()));
  ASSERT_TRUE(add_rival(t.db(), 1, 3, "you", wall_now()));
  auto of_second = add_rival(t.db(), 2, 1, "you", wall_now());
  ASSERT_TRUE(of_second);
  // The third competitor is the first of product 2, yet it gets position 3, not 1.
  EXPECT_EQ(count_rows(t, "SELECT position FROM rivals WHERE id=3"), 3);
}

TEST_F(Rivals, LinkAddsTheOtherStoresAppAndDeleteCanBeTakenBack) {
  auto added = add_rival(t.db(), 1, 1, "you", wall_now());
  ASSERT_TRUE(added);
  ASSERT_TRUE(link_rival_app(t.db(), added->rival_id, 2, wall_now()));
  ASSERT_TRUE(link_rival_app(t.db(), 99, 3, wall_now()));  // no rival, but the app is watched
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched WHERE app_id IN (2,3)"), 2);
  EXPECT_EQ(link_rival_app(t.db(), added->rival_id, 99, wall_now()).error().kind,
            DbErrorKind::NotFound);

  auto found = rival(t.db(), added->rival_id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product.id, 1);
  EXPECT_EQ(found->rival.name, "Tide Clock");
  ASSERT_TRUE(found->rival.ios && found->rival.play);
  EXPECT_EQ(found->rival.ios->key, "111");
  EXPECT_EQ(found->rival.play->key, "com.tide");

  // Taken after the link, so undo has to bring the row back with its Play app too.
  const auto before = table_rows(t, "rivals");
  auto undo_id = delete_rival(t.db(), added->rival_id, "you", wall_now());
  ASSERT_TRUE(undo_id);
  // The add wrote an entry as well; the newest comes first, so front() is the removal.
  EXPECT_EQ(undo_entries(t.db())->front().label, "Removed Tide Clock");
  EXPECT_EQ(undo_entries(t.db())->front().by, "you");
  EXPECT_EQ(rival(t.db(), added->rival_id).error().kind, DbErrorKind::NotFound);
  EXPECT_EQ(delete_rival(t.db(), added->rival_id, "you", wall_now()).error().kind,
            DbErrorKind::NotFound);
  ASSERT_TRUE(apply_undo(t.db(), *undo_id));
  EXPECT_EQ(table_rows(t, "rivals"), before);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM watched WHERE app_id IN (1,2)"), 2);
}

TEST_F(Rivals, TwoRivalsOfOneProductCannotShareAnAppStoreApp) {
  auto first = add_rival(t.db(), 1, 1, "you", wall_now());
  // App 2 is a Play app, so this competitor has no App Store app yet and the link below clashes
  // with the first competitor, not with a value of its own.
  auto second = add_rival(t.db(), 1, 2, "you", wall_now());
  ASSERT_TRUE(first && second);
  auto clash = link_rival_app(t.db(), second->rival_id, 1, wall_now());
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(count_rows(t, "SELECT count(*) FROM rivals WHERE ios_app=1"), 1);
}

}  // namespace
}  // namespace quorvix::db
