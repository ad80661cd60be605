/*
 * Tests the undo log from both ends: entries are built with undo_snapshot and undo_remove, stored
 * by write_undo and taken back by apply_undo, or put into the table as raw JSON to see what is
 * refused. The fixture opens a new database for each test and runs every schema script on it. Most
 * tests change rows, apply an entry and compare the tables with what they held before. The others
 * fix the stored text, the value types, the age limit and the list of entries. An entry can be
 * applied once, and a failed attempt must leave both the data and the entry as they were.
 */
#include "db/undo.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "db/schema.h"
#include "testing/temp_folder.h"

namespace quorvix::db {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::open(folder_ / "quorvix.db");
    ASSERT_TRUE(opened) << opened.error().text;
    db_ = std::move(*opened);
    std::vector<std::string_view> scripts;
    for (const auto& s : schema_scripts()) scripts.push_back(s.sql);
    ASSERT_TRUE(db_->run_scripts(scripts));
  }

  // Runs setup SQL as one write. ASSERT_TRUE returns from this helper only, so the test itself
  // goes on after a failure.
  void exec(std::string_view sql) {
    auto r = db_->write([&](Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(r) << r.error().text;
  }

  // Every row of a table as one text, in primary key order, with each value's type.
  std::string dump(std::string_view table) {
    // Works in two steps. The first builds an expression from the table's column names, such as
    // quote(id)||typeof(id)||'|'||quote(name)||typeof(name); the second runs it on every row and
    // joins the results with newlines. A tag then reads 7integer|2integer|'old'text, so a value
    // that came back with another type makes the texts differ. An empty table gives an empty
    // string.
    return db_
        ->read([&](Connection& c) -> DbResult<std::string> {
          QUORVIX_TRY_LET(columns,
                          c.prepare("SELECT group_concat(format('quote(%s)||typeof(%s)',"
                                    " name, name), '||''|''||') FROM pragma_table_info(?1)"));
          (void)columns.bind(1, table);
          (void)columns.step();
          QUORVIX_TRY_LET(expr, columns.get<std::string>(0));
          return c.query_one<std::string>(
              "SELECT coalesce(group_concat(r, char(10)), '') FROM (SELECT " + expr +
              " AS r FROM " + std::string(table) + " ORDER BY 1)");
        })
        .value_or("?");
  }

  std::int64_t count(std::string_view sql) {
    return db_->read([&](Connection& c) { return c.query_one<std::int64_t>(sql); }).value_or(-1);
  }

  DbResult<std::int64_t> write_entry(Undo undo, std::int64_t at = kNow) {
    return db_->write(
        [&](Writer& w) { return write_undo(w, std::move(undo), "Changed", "you", at); });
  }

  // An entry whose stored data is written as given, as a crafted file could hold it.
  std::int64_t raw_entry(std::string_view data) {
    // Goes round write_undo, so the data column can hold text that undo_text would never produce.
    auto id = db_->write([&](Writer& w) {
      return w->query_one<std::int64_t>(
          "INSERT INTO undo_log (at,label,by,data) VALUES (?1,'x','you',?2) RETURNING id", kNow,
          data);
    });
    EXPECT_TRUE(id) << id.error().text;
    return id.value_or(0);
  }

  // Declared before db_, so the database is closed before the folder object is destroyed.
  testing::TempFolder folder_;
  std::unique_ptr<Db> db_;
};

// Product 2 has rows in every table of kTreeTables. Product 3 with tag 8 is there to stay
// untouched. The quotes, the accented text, the empty strings and the NULL keyword_id are values
// that a careless trip through JSON would change.
constexpr std::string_view kTree = R"sql(
  INSERT INTO keywords (id,text,norm) VALUES (1,'Sleep','sleep'),(2,'Dream','dream');
  INSERT INTO queries (id,keyword_id,country,platform) VALUES (10,1,'us','iphone'),(11,2,'de','ipad');
  INSERT INTO folders (id,name,position) VALUES (4,'Health',1);
  INSERT INTO products (id,kind,name,tagline,note,folder_id,position,paused,colour,created_at)
    VALUES (2,'app','Sleepy','Rest well','it''s "mine"',4,3,1,7,1700000000),
           (3,'idea','Other','','',NULL,4,0,0,1700000001);
  INSERT INTO product_countries (product_id,country,position) VALUES (2,'us',1),(2,'de',2);
  INSERT INTO tracked (id,product_id,query_id,note,added_at,added_by)
    VALUES (31,2,10,'main one',1700000100,'you'),(32,2,11,'',1700000200,'Aide');
  INSERT INTO tags (id,product_id,name) VALUES (7,2,'sleep'),(8,3,'other');
  INSERT INTO keyword_tags (tag_id,keyword_id) VALUES (7,1),(7,2),(8,1);
  INSERT INTO annotations (id,product_id,keyword_id,day,text,by)
    VALUES (5,2,1,19000,'Ünïcödé ✓ note',  'you'),(6,2,NULL,19001,'launch','Aide');
)sql";

constexpr std::string_view kTreeTables[] = {"products", "product_countries", "tracked",
                                            "tags",     "keyword_tags",      "annotations"};

TEST_F(UndoTest, DeletedProductComesBackWholeOnce) {
  exec(kTree);
  std::vector<std::string> before;
  for (auto table : kTreeTables) before.push_back(dump(table));

  // Delete product 2 as the library does: parents snapshotted before their children.
  auto id = db_->write([&](Writer& w) -> DbResult<std::int64_t> {
    // All snapshots have to come before the DELETE, because its cascades take the child rows too,
    // and the condition for keyword_tags reads tags, which would be empty for this product by
    // then.
    Undo undo;
    const std::int64_t product = 2;
    for (auto [table, cond] :
         {std::pair{"products", "id=?1"},
          {"product_countries", "product_id=?1"},
          {"tracked", "product_id=?1"},
          {"tags", "product_id=?1"},
          {"annotations", "product_id=?1"},
          {"keyword_tags", "tag_id IN (SELECT id FROM tags WHERE product_id=?1)"}}) {
      if (auto s = undo_snapshot(w, undo, table, cond, product); !s) {
        return std::unexpected(s.error());
      }
    }
    if (auto d = w->execute("DELETE FROM products WHERE id=?1", product); !d) {
      return std::unexpected(d.error());
    }
    return write_undo(w, std::move(undo), "Deleted Sleepy", "you", kNow);
  });
  ASSERT_TRUE(id) << id.error().text;
  EXPECT_EQ(count("SELECT count(*) FROM tracked"), 0);
  // The row that is left belongs to tag 8 of product 3.
  EXPECT_EQ(count("SELECT count(*) FROM keyword_tags"), 1);

  ASSERT_TRUE(apply_undo(*db_, *id));
  for (std::size_t i = 0; i < std::size(kTreeTables); ++i) {
    EXPECT_EQ(dump(kTreeTables[i]), before[i]) << kTreeTables[i];
  }

  // Taken back once: gone from the list, and a second try changes nothing.
  auto entries = undo_entries(*db_);
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
  // Makes a change that a second run of the entry would reverse: annotation 6 would come back and
  // the count below would be 2.
  exec("DELETE FROM annotations WHERE id=6");
  auto again = apply_undo(*db_, *id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, DbErrorKind::NotFound);
  EXPECT_EQ(count("SELECT count(*) FROM annotations"), 1);
  // An id that never existed gives the same kind of error as an entry already used.
  EXPECT_EQ(apply_undo(*db_, 999).error().kind, DbErrorKind::NotFound);
}

TEST_F(UndoTest, StoredFormIsCompactWithRestoreFirst) {
  exec(
      "INSERT INTO products (id,kind,name,created_at) VALUES (2,'app','A',1);"
      "INSERT INTO tags (id,product_id,name) VALUES (7,2,'sleep');");
  auto id = db_->write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo undo;
    if (auto s = undo_snapshot(w, undo, "tags", "id=?1", 7); !s) return std::unexpected(s.error());
    // No tag 99 exists. A snapshot without rows succeeds and adds nothing, and so does the empty
    // removal list for rivals below; the stored text names neither.
    if (auto s = undo_snapshot(w, undo, "tags", "id=?1", 99); !s) return std::unexpected(s.error());
    undo_remove(undo, "tracked", {31, 32});
    undo_remove(undo, "rivals", {});
    return write_undo(w, std::move(undo), "Deleted the tag sleep", "you", kNow);
  });
  ASSERT_TRUE(id) << id.error().text;
  auto data = db_->read([&](Connection& c) {
    return c.query_one<std::string>("SELECT data FROM undo_log WHERE id=?1", *id);
  });
  ASSERT_TRUE(data);
  // The whole text is compared, so the order of keys counts. Inside a row they are sorted by name,
  // as nlohmann::json does by default, while "restore" stands before "remove", which that sorting
  // would turn round.
  EXPECT_EQ(*data, R"({"restore":[["tags",[{"id":7,"name":"sleep","product_id":2}]]],)"
                   R"("remove":[["tracked","id",[31,32]]]})");

  auto empty = write_entry({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(db_->read([&](Connection& c) {
                 return c.query_one<std::string>("SELECT data FROM undo_log WHERE id=?1", *empty);
               })
                .value_or(""),
            R"({"restore":[],"remove":[]})");
  // An entry with nothing to do is still valid and gets marked as used.
  ASSERT_TRUE(apply_undo(*db_, *empty));
  EXPECT_EQ(count("SELECT used FROM undo_log WHERE id=" + std::to_string(*empty)), 1);
}

TEST_F(UndoTest, ValuesKeepTheirTypes) {
  // A REAL stays a number with a fraction, also when it is whole; NaN becomes null.
  Undo undo;
  // 1.0 has to be written with its fraction. As a bare 1 it would be read back as an integer, and
  // the column would change its type when restored.
  undo.restore.push_back({"products", {nlohmann::json{{"a", 1.0}, {"b", NAN}, {"c", 2}}}});
  std::string text = undo_text(undo);
  EXPECT_EQ(text, R"({"restore":[["products",[{"a":1.0,"b":null,"c":2}]]],"remove":[]})");
  auto back = read_undo_text(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->restore[0].rows[0]["a"].is_number_float());

  // A snapshot of a REAL value and of text; taking it back binds REAL and booleans as 1/0.
  exec(
      "INSERT INTO products (id,kind,name,position,paused,created_at)"
      " VALUES (2,'app','A',2.5,0,1)");
  auto id = db_->write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo u;
    if (auto s = undo_snapshot(w, u, "products", "id=?1", 2); !s) return std::unexpected(s.error());
    return write_undo(w, std::move(u), "x", "you", kNow);
  });
  ASSERT_TRUE(id);
  // The row still exists with other values when the entry is applied, so the restore has to
  // replace it and not merely insert.
  exec("UPDATE products SET position=9, name='B' WHERE id=2");
  ASSERT_TRUE(apply_undo(*db_, *id));
  auto row = db_->read([&](Connection& c) {
    return c.query_one<std::string, std::string>(
        "SELECT typeof(position)||':'||position, name FROM products WHERE id=2");
  });
  ASSERT_TRUE(row);
  EXPECT_EQ(std::get<0>(*row), "real:2.5");
  EXPECT_EQ(std::get<1>(*row), "A");

  // A hand-written entry with forms that a snapshot of plain columns does not give: true must be
  // bound as 1, a nested array must be stored as its JSON text, and the unknown key "later" must
  // be ignored.
  auto flag = raw_entry(
      R"({"restore":[["products",[{"id":2,"kind":"app","name":"C","paused":true,"created_at":1,)"
      R"("tagline":["x",{"y":1}]}]]],"remove":[],"later":1})");
  ASSERT_TRUE(apply_undo(*db_, flag));
  auto restored = db_->read([&](Connection& c) {
    return c.query_one<std::string, std::string>(
        "SELECT typeof(paused)||':'||paused, tagline FROM products WHERE id=2");
  });
  ASSERT_TRUE(restored);
  EXPECT_EQ(std::get<0>(*restored), "integer:1");
  EXPECT_EQ(std::get<1>(*restored), R"(["x",{"y":1}])");
}

TEST_F(UndoTest, RemovesFirstThenRestores) {
  exec(
      "INSERT INTO products (id,kind,name,created_at) VALUES (2,'app','A',1);"
      "INSERT INTO tags (id,product_id,name) VALUES (7,2,'old'),(8,2,'extra');");
  auto id = db_->write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo undo;
    if (auto s = undo_snapshot(w, undo, "tags", "id=?1", 7); !s) return std::unexpected(s.error());
    // Tag 7 is named in both lists; 40 does not exist.
    undo_remove(undo, "tags", {40, 7, 8});
    return write_undo(w, std::move(undo), "x", "you", kNow);
  });
  ASSERT_TRUE(id);
  exec("UPDATE tags SET name='renamed' WHERE id=7");
  ASSERT_TRUE(apply_undo(*db_, *id));
  // Tag 8 is gone, and tag 7 is back under the name it had when the snapshot was taken, not
  // "renamed".
  EXPECT_EQ(dump("tags"), "7integer|2integer|'old'text");
}

TEST_F(UndoTest, FailedApplyChangesNothing) {
  exec(
      "INSERT INTO products (id,kind,name,created_at) VALUES (2,'app','A',1);"
      "INSERT INTO tags (id,product_id,name) VALUES (7,2,'t');");
  // The removal runs, then a restore breaks a foreign key: all of it is rolled back.
  auto id = raw_entry(R"({"restore":[["tags",[{"id":9,"name":"n","product_id":77}]]],)"
                      R"("remove":[["tags","id",[7]]]})");
  auto failed = apply_undo(*db_, id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(dump("tags"), "7integer|2integer|'t'text");
  // The entry is not used up by a failed attempt.
  EXPECT_EQ(count("SELECT used FROM undo_log WHERE id=" + std::to_string(id)), 0);
}

TEST_F(UndoTest, RefusesEntriesThatNameOtherTablesOrColumns) {
  exec(
      "INSERT INTO settings VALUES ('paused','true');"
      "INSERT INTO products (id,kind,name,created_at) VALUES (2,'app','A',1);");
  // The entries fail for different reasons: tables that undo does not cover, names that carry
  // quotes and SQL, a column that is not declared in the table, a row without columns, missing
  // parts, an id with a fraction, and text that is not JSON.
  const std::string cases[] = {
      R"({"restore":[],"remove":[["settings","key",[1]]]})",
      R"({"restore":[["undo_log",[{"id":1,"at":1,"label":"x","by":"y","data":"{}"}]]],"remove":[]})",
      R"({"restore":[],"remove":[["sqlite_master","rowid",[1]]]})",
      R"({"restore":[],"remove":[["products\" WHERE 1=1; --","id",[2]]]})",
      R"({"restore":[],"remove":[["products","id\"=\"id\" OR 1=1 OR \"id",[0]]]})",
      R"({"restore":[["products",[{"id":2,"name\"=1,\"kind":"x"}]]],"remove":[]})",
      R"({"restore":[["products",[{"id":2,"rowid":5}]]],"remove":[]})",
      R"({"restore":[["products",[{}]]],"remove":[]})",
      R"({"restore":[["products"]],"remove":[]})",
      R"({"remove":[]})",
      R"({"restore":[],"remove":[["products","id",[1.5]]]})",
      R"(not json)",
  };
  for (const auto& data : cases) {
    auto id = raw_entry(data);
    auto r = apply_undo(*db_, id);
    ASSERT_FALSE(r) << data;
    // The kind is Json, whereas a statement that SQLite itself rejects gives Sql, as in
    // FailedApplyChangesNothing.
    EXPECT_EQ(r.error().kind, DbErrorKind::Json) << data;
    EXPECT_EQ(count("SELECT used FROM undo_log WHERE id=" + std::to_string(id)), 0) << data;
  }
  // Some of the entries would have deleted or changed product 2 if their names had reached a
  // statement as they stand.
  EXPECT_EQ(count("SELECT count(*) FROM products"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
}

TEST_F(UndoTest, SnapshotRefusesWhatItCannotRecord) {
  // The byte ff never occurs in UTF-8, so this name cannot be written as JSON text.
  exec("INSERT INTO products (id,kind,name,created_at) VALUES (2,'app',CAST(x'41ff42' AS TEXT),1)");
  auto r = db_->write([&](Writer& w) -> DbResult<void> {
    Undo undo;
    std::int64_t id = 2;
    auto bad_text = undo_snapshot(w, undo, "products", "id=?1", id);
    EXPECT_FALSE(bad_text);
    // The condition has two placeholders but only one value is passed.
    auto too_few = undo_snapshot(w, undo, "products", "id=?1 AND kind=?2", id);
    EXPECT_FALSE(too_few);
    // The table is refused for its name: settings has no rows in this test, and a snapshot that
    // finds none would otherwise succeed.
    auto not_undoable = undo_snapshot(w, undo, "settings", "1");
    EXPECT_FALSE(not_undoable);
    // A refused snapshot must leave the list as it was, without a half-filled entry.
    EXPECT_TRUE(undo.restore.empty());
    for (const auto* e : {&bad_text, &too_few, &not_undoable}) {
      if (!*e) {
        EXPECT_EQ(e->error().kind, DbErrorKind::Sql);
      }
    }
    return {};
  });
  EXPECT_TRUE(r);
}

TEST_F(UndoTest, PrunesEntriesOlderThanThirtyDays) {
  // The two entries sit on either side of the limit: one is a second past kUndoKeepSecs, the other
  // exactly at it, which still counts as kept.
  auto old = write_entry({}, kNow - kUndoKeepSecs - 1);
  auto edge = write_entry({}, kNow - kUndoKeepSecs);
  ASSERT_TRUE(old && edge);
  ASSERT_TRUE(apply_undo(*db_, *edge));  // used entries are pruned by age alike
  // Pruning has no call of its own here; it happens along with the writing of entries, measured
  // against times passed in by the test.
  ASSERT_TRUE(write_entry({}, kNow));
  EXPECT_EQ(count("SELECT count(*) FROM undo_log WHERE id=" + std::to_string(*old)), 0);
  EXPECT_EQ(count("SELECT count(*) FROM undo_log WHERE id=" + std::to_string(*edge)), 1);
}

TEST_F(UndoTest, ListsTheFiftyNewestNotTakenBack) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 60; ++i) ids.push_back(write_entry({}).value_or(0));
  // An entry from the middle of the newest fifty is used, so the list has to reach one further
  // back to stay full.
  ASSERT_TRUE(apply_undo(*db_, ids[55]));
  auto entries = undo_entries(*db_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 50u);
  EXPECT_EQ(entries->front().id, ids[59]);
  // From index 59 down to 9 there are 51 entries, and without 55 exactly fifty. All share the same
  // time, so the newest are told apart by id.
  EXPECT_EQ(entries->back().id, ids[9]);
  for (const auto& e : *entries) EXPECT_NE(e.id, ids[55]);
  EXPECT_EQ(entries->front().at, kNow);
  EXPECT_EQ(entries->front().label, "Changed");
  EXPECT_EQ(entries->front().by, "you");
}

}  // namespace
}  // namespace quorvix::db
