/*
 * Checks what happens when an app is first watched: ranks are filled in from the lists already
 * stored in checks and latest, and the day of the watch is recorded. The tests store id lists
 * through add_check and add_latest, call watch, then read back ranks() and since(). A rank is the
 * place of the app's numeric key in a list, counted from 1. The last test covers list_place alone,
 * on hand-made byte lists.
 */
#include "db/library/watched.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "db/day.h"
#include "db/leb128.h"
#include "testing/test_db.h"

namespace quorvix::db {
namespace {

using testing::TestDb;
using RankRow = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

constexpr std::int64_t kNow = 1'700'038'800;
// A day before the watch, so a rank from a latest list can be told to carry the list's day and not
// the day of the watch.
constexpr std::int64_t kLatestAt = kNow - 86400;

// Three queries and two App Store apps: 1 has the id 333, 2 the id 999.
class Watched : public ::testing::Test {
 protected:
  void SetUp() override {
    t.exec(
        "INSERT INTO keywords VALUES (1,'habit','habit'),(2,'sleep','sleep'),(3,'diet','diet');"
        "INSERT INTO queries VALUES (1,1,'us','iphone'),(2,2,'us','iphone'),(3,3,'de','ipad');"
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','333','Habits',0),"
        "(2,'ios','999','Other',0);");
  }

  // The insert names no columns, so its values depend on the column order of checks. The ids are
  // packed into a blob by write_id_list, and their number is stored beside it.
  void add_check(std::int64_t query_id, std::int64_t day, std::vector<std::uint64_t> top) {
    auto ran = t->write([&](Writer& w) {
      return w->execute("INSERT INTO checks VALUES (?1,?2,?3,NULL,1,?4)", query_id, day,
                        static_cast<std::int64_t>(top.size()), write_id_list(top));
    });
    ASSERT_TRUE(ran) << debug_text(ran.error());
  }

  // The ids to be searched go into apps; top gets just an empty JSON list.
  void add_latest(std::int64_t query_id, std::int64_t at, std::vector<std::uint64_t> apps) {
    auto ran = t->write([&](Writer& w) {
      return w->execute("INSERT INTO latest (query_id,at,total,apps,top) VALUES (?1,?2,?3,?4,'[]')",
                        query_id, at, static_cast<std::int64_t>(apps.size()), write_id_list(apps));
    });
    ASSERT_TRUE(ran) << debug_text(ran.error());
  }

  DbResult<void> watch(std::int64_t app_id) {
    return t->write([&](Writer& w) { return watch_app(w, app_id, kNow); });
  }

  std::vector<RankRow> ranks() {
    auto rows = t->read([](Connection& c) -> DbResult<std::vector<RankRow>> {
      QUORVIX_TRY_LET(
          st, c.prepare("SELECT query_id,app_id,day,rank FROM ranks ORDER BY query_id,day"));
      std::vector<RankRow> out;
      while (true) {
        QUORVIX_TRY_LET(more, st.step());
        if (!more) return out;
        QUORVIX_TRY_LET(row, st.row<std::int64_t, std::int64_t, std::int64_t, std::int64_t>());
        out.push_back(row);
      }
    });
    EXPECT_TRUE(rows) << debug_text(rows.error());
    return rows ? *rows : std::vector<RankRow>{};
  }

  // Empty means the app is not watched. A failed read also gives empty, but is reported by the
  // check first.
  std::optional<std::int64_t> since(std::int64_t app_id) {
    auto row = t->read([&](Connection& c) {
      return c.query_optional<std::int64_t>("SELECT since FROM watched WHERE app_id=?1", app_id);
    });
    EXPECT_TRUE(row);
    return row ? *row : std::nullopt;
  }

  TestDb t;
};

TEST_F(Watched, BackfillsRanksOnceFromBothStoredLists) {
  add_check(1, 100, {111, 222, 333});
  add_check(1, 101, {333});
  add_check(2, 100, {111, 999});
  add_latest(1, kLatestAt, {1, 2, 3, 4, 333});
  add_latest(3, kLatestAt, {5, 333});
  // This list is text instead of a blob. It must neither yield a rank nor make the watch fail, so
  // query 2 is absent from the expected rows.
  t.exec("INSERT INTO latest (query_id,at,total,apps,top) VALUES (2,0,1,'333','[]')");

  ASSERT_TRUE(watch(1));
  EXPECT_EQ(since(1), day_of(kNow));
  const std::int64_t latest_day = day_of(kLatestAt);
  // Traced from the lists: 333 is third on day 100, alone on day 101, fifth in the latest list of
  // query 1 and second in that of query 3, which has no checks at all.
  const std::vector<RankRow> expected = {
      {1, 1, 100, 3}, {1, 1, 101, 1}, {1, 1, latest_day, 5}, {3, 1, latest_day, 2}};
  EXPECT_EQ(ranks(), expected);

  // Watching again, even with new lists stored, changes nothing.
  add_check(2, 102, {333});
  ASSERT_TRUE(t->write([&](Writer& w) { return watch_app(w, 1, kNow + 5 * 86400); }));
  EXPECT_EQ(ranks(), expected);
  EXPECT_EQ(since(1), day_of(kNow));
}

TEST_F(Watched, KeepsAnExistingRank) {
  add_check(1, 100, {111, 222, 333});
  // The stored list would give 3, so a 9 that survives shows that the backfill does not overwrite.
  t.exec("INSERT INTO ranks VALUES (1,1,100,9)");
  ASSERT_TRUE(watch(1));
  EXPECT_EQ(ranks(), (std::vector<RankRow>{{1, 1, 100, 9}}));
}

TEST_F(Watched, OnlyNumericKeysAreLookedFor) {
  // A single leading plus and leading zeros are accepted; a minus, spaces, a second plus or no
  // digits are not. The last key must be refused as too large, since wrapping round at 2^64 would
  // turn it into 333.
  struct Case {
    std::string key;
    bool ranked;
  } cases[] = {
      {"+333", true},
      {"000333", true},
      {"com.acme.habits", false},
      {"+", false},
      {"", false},
      {"-333", false},
      {" 333", false},
      {"333 ", false},
      {"++333", false},
      {"18446744073709551949", false},  // 2^64 + 333
  };
  add_check(1, 100, {333});
  std::int64_t app_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Starts at 11, clear of the fixture's apps, and gives every case its own app, so each watch
    // is a first one.
    ++app_id;
    auto ran = t->write([&](Writer& w) {
      return w->execute("INSERT INTO apps (id,store,key,name,seen_at) VALUES (?1,?2,?3,'x',0)",
                        app_id, c.key.starts_with("com.") ? "play" : "ios", c.key);
    });
    ASSERT_TRUE(ran) << debug_text(ran.error());
    ASSERT_TRUE(watch(app_id));
    // A key that cannot be looked for still gets its app watched; only the ranks are missing.
    EXPECT_EQ(since(app_id), day_of(kNow));
    auto written = t->read([&](Connection& conn) {
      return conn.query_one<std::int64_t>("SELECT count(*) FROM ranks WHERE app_id=?1", app_id);
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.ranked ? 1 : 0);
  }
}

TEST_F(Watched, AFailureRollsTheWatchBack) {
  add_check(1, 100, {333});
  t.exec("CREATE TRIGGER refuse BEFORE INSERT ON ranks BEGIN SELECT RAISE(ABORT,'refused'); END");
  auto ran = watch(1);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, DbErrorKind::Sql);
  // The watch and its ranks are one write: when a rank cannot be stored, the watched row goes too.
  EXPECT_EQ(since(1), std::nullopt);

  t.exec("DROP TRIGGER refuse");
  ASSERT_TRUE(watch(1));  // the next watch is again the first
  EXPECT_EQ(ranks(), (std::vector<RankRow>{{1, 1, 100, 1}}));
}

TEST(ListPlace, FindsTheIdInAStoredList) {
  const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Blob ten_bytes(10, 0x80);  // a number ends after ten bytes even with the high bit set
  ten_bytes.push_back(0x05);
  // Places count numbers, not bytes: 300 takes two bytes and 1'000'000 three, yet the 5 behind
  // them is at place 3. An id listed twice answers its first place. In the cut-off case 0xcd has
  // its high bit set and no byte after it, so its low bits 0x4d must not count as a match. The ten
  // 0x80 bytes form one number, which puts 5 at place 2.
  struct Case {
    std::string what;
    Blob list;
    std::uint64_t id;
    std::optional<std::int64_t> place;
  } cases[] = {
      {"empty list", {}, 1, {}},
      {"third", write_id_list(std::vector<std::uint64_t>{7, 8, 333}), 333, 3},
      {"first of several", write_id_list(std::vector<std::uint64_t>{333, 8, 333}), 333, 1},
      {"absent", write_id_list(std::vector<std::uint64_t>{7, 8}), 333, {}},
      {"multi-byte numbers", write_id_list(std::vector<std::uint64_t>{300, 1'000'000, 5}), 5, 3},
      {"the largest id", write_id_list(std::vector<std::uint64_t>{1, kMax}), kMax, 2},
      {"last number cut off", {0x01, 0xcd}, 0x4d, {}},
      {"a number of ten bytes", ten_bytes, 5, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(list_place(c.list, c.id), c.place) << c.what;
}

}  // namespace
}  // namespace quorvix::db
