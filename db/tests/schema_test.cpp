/*
 * Builds real SQLite files from the schema scripts and checks what they end up holding. File wraps
 * one scratch database: migrate() runs a range of scripts, must() and exec() run SQL that should
 * pass or may fail, and rows() and count() read results back as plain text and numbers. The tests
 * compare a new file with the written-out list in kVersion8, then try search, cascading deletes
 * and refused writes on the rows of kSeed. The last two start from older versions to see that the
 * scripts carry data over, and follow the never_checked table through answers, failures and
 * deletes.
 */
#include "db/schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "testing/temp_folder.h"

namespace quorvix::db {
namespace {

// A scratch database file, opened as the program opens its writer (foreign keys on).
class File {
 public:
  File() {
    auto opened = Connection::open(folder_ / "quorvix.db", false);
    if (!opened) ADD_FAILURE() << opened.error().text;
    conn_.emplace(std::move(*opened));
  }

  // Runs the SQL; answers SQLite's message, empty on success.
  std::string exec(std::string_view sql) {
    // An error comes back as text instead of failing the test, so the same call serves must(),
    // which wants an empty answer, and the tests that want a refusal.
    auto done = conn_->exec_script(sql);
    return done ? std::string() : done.error().text;
  }
  // ASSERT_EQ returns from must() only, so a calling test carries on after a failure; the SQL is
  // printed to show which statement it was.
  void must(std::string_view sql) { ASSERT_EQ(exec(sql), "") << sql; }

  // The rows of a query, each row's columns as text joined by '|'.
  std::vector<std::string> rows(std::string_view sql) {
    std::vector<std::string> out;
    auto st = conn_->prepare(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().text;
      return out;
    }
    while (st->step().value_or(false)) {
      std::string row;
      for (int i = 0; i < st->column_count(); ++i) {
        if (i > 0) row += '|';
        // SQLite gives a null pointer for an SQL NULL, which is written out as the word NULL. The
        // text is appended as a C string and would stop at a zero byte, so the tests read blobs
        // through hex().
        const auto* text = sqlite3_column_text(st->raw(), i);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(std::move(row));
    }
    return out;
  }
  int64_t count(std::string_view from) {
    return conn_->query_one<int64_t>("SELECT count(*) FROM " + std::string(from)).value_or(-1);
  }
  int64_t user_version() { return conn_->user_version().value_or(-1); }

  // Runs scripts from..to as the migration runner does: each in its own
  // exclusive transaction that also sets user_version.
  void migrate(int from, int to) {
    // Both ends are included, so migrate(1, k) followed by migrate(k + 1, kSchemaVersion) runs
    // each script once. The scripts run in the order of schema_scripts(), which the first test
    // checks to be 1, 2, 3 and so on.
    for (const SchemaScript& script : schema_scripts()) {
      if (script.version < from || script.version > to) continue;
      must("BEGIN EXCLUSIVE");
      must(script.sql);
      // Set before the COMMIT, so the version number and the tables it stands for reach the file
      // together.
      ASSERT_TRUE(conn_->set_user_version(script.version));
      must("COMMIT");
    }
  }

 private:
  // Declared before conn_, so it is destroyed after it: the connection is closed while its folder
  // is still there.
  testing::TempFolder folder_;
  std::optional<Connection> conn_;
};

// What a version-7 file holds: tables with their columns in order, indexes
// with their keys, triggers and the full-text table.
const std::vector<std::string> kVersion8 = {
    "index jobs_next ON jobs(source,state,priority,id)",
    "index jobs_query ON jobs(query_id)",
    "index keyword_tags_keyword ON keyword_tags(keyword_id)",
    "index page_changes_app ON page_changes(app_id,day)",
    "index popularity_top ON popularity(country,value DESC)",
    "index queries_place ON queries(country,platform)",
    "index review_topics_topic ON review_topics(topic)",
    "index reviews_at ON reviews(app_id,at DESC)",
    "index tracked_query ON tracked(query_id)",
    "table alert_events(id,key,at,rule,product_id,event,channels,sent_at)",
    "table annotations(id,product_id,keyword_id,day,text,by)",
    "table apps(id,store,key,name,developer,developer_id,icon,category,seen_at)",
    "table chart_checks(country,kind,category,day) WITHOUT ROWID",
    "table chart_days(country,kind,category,day,apps) WITHOUT ROWID",
    "table chart_ranks(app_id,country,kind,category,day,rank) WITHOUT ROWID",
    "table charts(country,kind,category,at,apps,median) WITHOUT ROWID",
    "table checks(query_id,day,total,difficulty,formula,top) WITHOUT ROWID",
    "table developers(store,id,name,product_id,keys,at,checked_at) WITHOUT ROWID",
    "table draft_versions(id,product_id,store,lang,at,by,state,reason,fields)",
    "table drafts(id,product_id,store,lang,fields,saved_at)",
    "table failures(query_id,at,reason)",
    "table folders(id,name,position)",
    "table jobs(id,kind,key,source,payload,priority,state,attempts,next_at,created_at,run_id,"
    "query_id)",
    "table keyword_tags(tag_id,keyword_id) WITHOUT ROWID",
    "table keywords(id,text,norm)",
    "table latest(query_id,at,source,total,apps,top,difficulty,from_ratings,from_names)",
    "table never_checked(query_id)",
    "table outbox(id,kind,payload,created_at,attempts,next_at,idem)",
    "table own_topics(id,name,words)",
    "table page_changes(id,app_id,country,at,day,what,before,after)",
    "table pages(app_id,country,at,page_at,info,similar)",
    "table play_failures(query_id,at,reason)",
    "table play_lists(query_id,at,source,total,apps) WITHOUT ROWID",
    "table popularity(country,norm,value) WITHOUT ROWID",
    "table popularity_weeks(country,week,source,covered,at)",
    "table product_countries(product_id,country,position) WITHOUT ROWID",
    "table products(id,kind,name,tagline,note,ios_app,play_app,folder_id,position,paused,colour,"
    "created_at)",
    "table queries(id,keyword_id,country,platform)",
    "table ranks(query_id,app_id,day,rank) WITHOUT ROWID",
    "table ratings(app_id,country,day,average,count,stars) WITHOUT ROWID",
    "table reach(country,norm,day,letters,place) WITHOUT ROWID",
    "table result_lists(query_id,at,source,total,apps) WITHOUT ROWID",
    "table review_topics(review_id,topic) WITHOUT ROWID",
    "table reviews(id,app_id,country,key,stars,title,body,version,at,votes,lang,seen_at)",
    "table rivals(id,product_id,name,ios_app,play_app,position,created_at)",
    "table runs(id,started,finished,manual,total,done,failed,shared)",
    "table settings(key,value) WITHOUT ROWID",
    "table suggest_days(country,start,day,list) WITHOUT ROWID",
    "table suggestions(country,start,at,list) WITHOUT ROWID",
    "table tags(id,product_id,name)",
    "table tracked(id,product_id,query_id,note,added_at,added_by)",
    "table translations(keyword_id,lang,text,by) WITHOUT ROWID",
    "table undo_log(id,at,label,by,data,used)",
    "table watched(app_id,since)",
    "trigger failures_checked ON failures",
    "trigger latest_checked ON latest",
    "trigger reviews_in ON reviews",
    "trigger reviews_out ON reviews",
    "virtual review_text(title,body)",
};

// The file's schema in the form of kVersion8 (FTS5's own shadow tables left out).
std::vector<std::string> described(File& file) {
  // Four queries give one line for each table, virtual table, index and trigger, and ORDER BY 1
  // sorts them as text, so new lines in kVersion8 must go in at their sorted place. Indexes
  // without SQL of their own, which SQLite makes for UNIQUE and PRIMARY KEY, are left out, and
  // "WHERE key" drops the extra columns that an index carries besides its keys. Column types,
  // constraints and trigger bodies are not part of the text, so a change to those does not show
  // here.
  return file.rows(R"(
    SELECT 'table ' || t.name || '(' ||
           (SELECT group_concat(name, ',') FROM
              (SELECT name FROM pragma_table_info(t.name) ORDER BY cid)) || ')' ||
           iif(t.wr, ' WITHOUT ROWID', '')
      FROM pragma_table_list t
      WHERE t.schema = 'main' AND t.type = 'table' AND t.name NOT LIKE 'sqlite_%'
    UNION ALL
    SELECT 'virtual ' || t.name || '(' ||
           (SELECT group_concat(name, ',') FROM
              (SELECT name FROM pragma_table_info(t.name) ORDER BY cid)) || ')'
      FROM pragma_table_list t WHERE t.schema = 'main' AND t.type = 'virtual'
    UNION ALL
    SELECT 'index ' || s.name || ' ON ' || s.tbl_name || '(' ||
           (SELECT group_concat(col, ',') FROM
              (SELECT name || iif("desc", ' DESC', '') AS col
                 FROM pragma_index_xinfo(s.name) WHERE key ORDER BY seqno)) || ')'
      FROM sqlite_schema s WHERE s.type = 'index' AND s.sql IS NOT NULL
    UNION ALL
    SELECT 'trigger ' || name || ' ON ' || tbl_name FROM sqlite_schema WHERE type = 'trigger'
    ORDER BY 1)");
}

TEST(Schema, NewFileHasEveryTableIndexAndTrigger) {
  const auto scripts = schema_scripts();
  // The versions have to be 1, 2, 3 and so on without a gap, and the last has to equal
  // kSchemaVersion. A new script therefore goes in together with a raised constant.
  ASSERT_EQ(scripts.size(), static_cast<size_t>(kSchemaVersion));
  for (size_t i = 0; i < scripts.size(); ++i) EXPECT_EQ(scripts[i].version, int(i) + 1);

  File file;
  file.migrate(1, kSchemaVersion);
  EXPECT_EQ(file.user_version(), kSchemaVersion);
  EXPECT_EQ(described(file), kVersion8);
  // The same 45 as the "table" lines of kVersion8, so a new table changes both places. The virtual
  // table is not counted, as its type differs.
  EXPECT_EQ(file.count("pragma_table_list WHERE type='table' AND name NOT LIKE 'sqlite_%' AND "
                       "name NOT LIKE 'review_text_%'"),
            45);

  // External content over reviews, keyed by reviews.id; no copy of the texts.
  const auto fts = file.rows("SELECT sql FROM sqlite_schema WHERE name='review_text'");
  ASSERT_EQ(fts.size(), 1u);
  for (std::string_view part :
       {"content='reviews'", "content_rowid='id'", "tokenize='unicode61 remove_diacritics 2'"}) {
    EXPECT_NE(fts[0].find(part), std::string::npos) << part;
  }
  // An FTS5 table that stores its own texts keeps them in a shadow table of this name, so its
  // absence shows that the texts are held in reviews only.
  EXPECT_EQ(file.count("sqlite_schema WHERE name='review_text_content'"), 0);
}

// One product with something in every table that hangs off it, two queries
// (the first tracked), a run with two jobs and a review with a topic.
constexpr std::string_view kSeed = R"(
  INSERT INTO apps (id, store, key, name, seen_at) VALUES (1, 'ios', '100', 'Mine', 0),
                                                          (2, 'ios', '200', 'Theirs', 0);
  INSERT INTO folders (id, name) VALUES (1, 'Work');
  INSERT INTO products (id, kind, name, ios_app, folder_id, created_at)
    VALUES (1, 'app', 'Mine', 1, 1, 0);
  INSERT INTO product_countries (product_id, country) VALUES (1, 'us');
  INSERT INTO rivals (product_id, name, ios_app, created_at) VALUES (1, 'Theirs', 2, 0);
  INSERT INTO keywords (id, text, norm) VALUES (1, 'Habit', 'habit');
  INSERT INTO queries (id, keyword_id, country, platform) VALUES (1, 1, 'us', 'iphone'),
                                                                 (2, 1, 'gb', 'iphone');
  INSERT INTO tracked (product_id, query_id, added_at) VALUES (1, 1, 0);
  INSERT INTO tags (id, product_id, name) VALUES (1, 1, 'fitness');
  INSERT INTO keyword_tags (tag_id, keyword_id) VALUES (1, 1);
  INSERT INTO annotations (product_id, keyword_id, day, text) VALUES (1, 1, 0, 'launch');
  INSERT INTO drafts (product_id, store, lang, fields, saved_at) VALUES (1, 'ios', 'en', '{}', 0);
  INSERT INTO draft_versions (product_id, store, lang, at, fields) VALUES (1, 'ios', 'en', 0, '{}');
  INSERT INTO alert_events (key, at, rule, product_id, event) VALUES ('k', 0, 'moved', 1, '{}');
  INSERT INTO developers (store, id, name, product_id, at) VALUES ('ios', '9', 'Dev', 1, 0);
  INSERT INTO runs (id, started) VALUES (1, 0);
  INSERT INTO jobs (kind, key, source, payload, priority, created_at, run_id, query_id)
    VALUES ('search', 'search:1', 'apple_search', '{}', 1, 0, 1, 1),
           ('search', 'search:2', 'apple_search', '{}', 1, 0, 1, 2);
  INSERT INTO latest (query_id, at, total, apps, top) VALUES (2, 0, 1, x'64', '[]');
  INSERT INTO checks VALUES (2, 0, 1, NULL, 1, x'64');
  INSERT INTO ranks VALUES (2, 1, 0, 1);
  INSERT INTO failures VALUES (2, 0, 'silent');
  INSERT INTO result_lists VALUES (2, 0, 'device', 1, x'64');
  INSERT INTO play_lists VALUES (2, 0, 'device', 0, '[]');
  INSERT INTO play_failures VALUES (2, 0, 'silent');
  INSERT INTO reviews (id, app_id, country, key, stars, title, body, at, lang, seen_at)
    VALUES (1, 1, 'fr', 'r1', 5, 'Très bien', 'Le café est bon, một', 0, 'fr', 0);
  INSERT INTO review_topics VALUES (1, 'price');
)";

// "một" holds a letter with two diacritics in one code point, which only the
// tokenizer's full diacritics removal folds to "mot".
TEST(Schema, ReviewSearchIgnoresCaseAndDiacritics) {
  File file;
  file.migrate(1, kSchemaVersion);
  // The seed writes to reviews and never to review_text, so a match below also shows that the
  // insert trigger fills the index.
  file.must(kSeed);
  // The stored words are "Très", "café" and "một". The quoted form with a star is a prefix search,
  // and body: limits the match to one column.
  for (std::string_view match : {"cafe", "CAFE", "café", "\"caf\"*", "tres", "body:cafe", "mot"}) {
    EXPECT_EQ(file.rows("SELECT rowid FROM review_text WHERE review_text MATCH '" +
                        std::string(match) + "'"),
              std::vector<std::string>{"1"})
        << match;
  }
  // The word stands in the body only, so the column filter on title must find nothing.
  EXPECT_EQ(file.count("review_text WHERE review_text MATCH 'title:cafe'"), 0);
}

TEST(Schema, DeletesCascadeAsDeclared) {
  // One count to check after the delete. The text may hold a condition, so a row that stays with
  // its link cleared can be told from one that is gone.
  struct Left {
    std::string_view from;  // after "SELECT count(*) FROM "
    int64_t rows;
  };
  // One delete and what it must leave of kSeed. Counts above zero matter as much as zeros:
  // deleting the product keeps its folder, both apps, the keyword and both queries, which do not
  // belong to it alone. Its keyword_tags row goes in two steps, through the tag. Deleting a folder
  // or a run keeps the products or jobs and sets their link to NULL. Query 2 is used for the query
  // case because it is not tracked; of the two jobs, only the one for query 1 is left.
  struct Case {
    std::string_view del;
    std::vector<Left> left;
  } cases[] = {
      {"DELETE FROM products WHERE id=1",
       {{"product_countries", 0},
        {"rivals", 0},
        {"tracked", 0},
        {"tags", 0},
        {"keyword_tags", 0},
        {"annotations", 0},
        {"drafts", 0},
        {"draft_versions", 0},
        {"alert_events", 0},
        {"developers", 0},
        {"folders", 1},
        {"apps", 2},
        {"keywords", 1},
        {"queries", 2}}},
      {"DELETE FROM folders", {{"products WHERE folder_id IS NULL", 1}}},
      {"DELETE FROM tags", {{"keyword_tags", 0}, {"keywords", 1}}},
      {"DELETE FROM runs", {{"jobs WHERE run_id IS NULL", 2}}},
      {"DELETE FROM queries WHERE id=2",
       {{"latest", 0},
        {"checks", 0},
        {"ranks", 0},
        {"failures", 0},
        {"result_lists", 0},
        {"play_lists", 0},
        {"play_failures", 0},
        {"jobs", 1}}},
      {"DELETE FROM reviews",
       {{"review_topics", 0}, {"review_text WHERE review_text MATCH 'cafe'", 0}}},
  };
  for (const Case& c : cases) {
    // A new file for each case, since every delete destroys rows that the next case counts on.
    File file;
    file.migrate(1, kSchemaVersion);
    file.must(kSeed);
    file.must(c.del);
    for (const Left& left : c.left)
      EXPECT_EQ(file.count(left.from), left.rows) << c.del << ": " << left.from;
    EXPECT_EQ(file.rows("PRAGMA foreign_key_check"), std::vector<std::string>{}) << c.del;
  }
}

TEST(Schema, RefusesWhatItsKeysForbid) {
  File file;
  file.migrate(1, kSchemaVersion);
  file.must(kSeed);
  // Each statement must fail by itself, and a failed one changes nothing, so all can run on the
  // same file. "Fitness" clashes with the seeded "fitness", so tag names within a product are
  // unique regardless of case. The last one breaks the rule inside a single statement, with two
  // rows under the same idem.
  for (std::string_view sql : {
           "INSERT INTO tags (product_id, name) VALUES (1, 'Fitness')",
           "DELETE FROM apps WHERE id=1",     // a product's app
           "DELETE FROM queries WHERE id=1",  // tracked
           "DELETE FROM keywords",            // has queries
           "INSERT INTO apps (store, key, name, seen_at) VALUES ('web', '1', 'A', 0)",
           "INSERT INTO queries (keyword_id, country, platform) VALUES (1, 'us', 'android')",
           "UPDATE jobs SET state='done'",
           "INSERT INTO outbox (kind, payload, created_at, idem) VALUES ('pool', '{}', 0, 'a'),"
           " ('pool', '{}', 0, 'a')",
       }) {
    EXPECT_NE(file.exec(sql), "") << sql;
  }
  EXPECT_EQ(file.count("tags"), 1);
  // The first of the two rows was acceptable alone, but SQLite undoes the whole statement when the
  // second one fails.
  EXPECT_EQ(file.count("outbox"), 0);
}

TEST(Schema, MigratingFromEachVersionEndsLikeANewFile) {
  File fresh;
  fresh.migrate(1, kSchemaVersion);
  // Takes the stored SQL text as well as the names, which makes this stricter than described(): a
  // table changed by a later script must end with the same text, however many steps led there.
  constexpr std::string_view kAll =
      "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY 1, 2";
  const auto want = fresh.rows(kAll);

  for (int k = 1; k < kSchemaVersion; ++k) {
    File file;
    // Stops at version k, so that the rows below are already in the file when the remaining
    // scripts run.
    file.migrate(1, k);
    // Rows that the later scripts fill their new tables from; 86,399 is the
    // last second of day 0.
    file.must(R"(
      INSERT INTO keywords VALUES (1, 'habit', 'habit');
      INSERT INTO queries VALUES (1, 1, 'us', 'iphone'), (2, 1, 'gb', 'iphone'),
                                 (3, 1, 'fr', 'iphone');
      INSERT INTO latest (query_id, at, total, apps, top) VALUES (1, 500, 2, x'05ac02', '[]');
      INSERT INTO failures VALUES (3, 600, 'offline');
      INSERT INTO charts VALUES ('us', 'free', '6000', 86399, '[[1,null]]', NULL);
      INSERT INTO suggestions VALUES ('us', 'hab', 172800, '["habit"]');
    )");
    file.migrate(k + 1, kSchemaVersion);
    EXPECT_EQ(file.rows(kAll), want) << "from version " << k;
    EXPECT_EQ(file.user_version(), kSchemaVersion);

    // Each table is filled by the script that creates it, and only then.
    EXPECT_EQ(
        file.rows("SELECT country, kind, category, day, apps FROM chart_days"),
        k < 2 ? std::vector<std::string>{"us|free|6000|0|[[1,null]]"} : std::vector<std::string>{})
        << "from version " << k;
    // Filled from latest by script 3. The row was inserted without a source, so "device" comes
    // from the schema and not from the test; hex() makes the blob readable as text.
    EXPECT_EQ(
        file.rows("SELECT query_id, at, source, total, hex(apps) FROM result_lists"),
        k < 3 ? std::vector<std::string>{"1|500|device|2|05AC02"} : std::vector<std::string>{})
        << "from version " << k;
    // Filled from suggestions by script 6: second 172,800 is 2 * 86,400, so the day is 2.
    EXPECT_EQ(file.rows("SELECT country, start, day, list FROM suggest_days"),
              k < 6 ? std::vector<std::string>{"us|hab|2|[\"habit\"]"} : std::vector<std::string>{})
        << "from version " << k;
    // Query 1 has an answer and query 3 a failure, which leaves 2. There is no condition on k
    // because even the last starting version still has the filling script ahead of it. With one
    // more script after that, the newest k would begin with the table already made, and plain
    // inserts into queries do not enter it, so a condition like those above would be needed.
    EXPECT_EQ(file.rows("SELECT query_id FROM never_checked"), std::vector<std::string>{"2"})
        << "from version " << k;
  }
}

// The queries never checked, which the writes that make queries put in, follow every answer
// and failure, whichever way they are written; a query made in plain SQL is not among them.
TEST(Schema, NeverCheckedQueriesFollowAnswersAndFailures) {
  File file;
  file.migrate(1, kSchemaVersion);
  // Queries 1 to 4 are copied into never_checked; query 5 is inserted after the copy, so it shows
  // whether a plain insert adds itself.
  file.must(R"(
    INSERT INTO keywords VALUES (1, 'habit', 'habit');
    INSERT INTO queries VALUES (1, 1, 'us', 'iphone'), (2, 1, 'gb', 'iphone'),
                               (3, 1, 'fr', 'iphone'), (4, 1, 'de', 'iphone');
    INSERT INTO never_checked SELECT id FROM queries;
    INSERT INTO queries VALUES (5, 1, 'jp', 'iphone');
  )");
  EXPECT_EQ(file.rows("SELECT query_id FROM never_checked"),
            (std::vector<std::string>{"1", "2", "3", "4"}));
  // Each query takes another way out. Query 1 gets an answer, and then a second one that goes
  // through the update branch of the upsert. Query 2 gets a failure, then an answer, and then
  // loses the failure, which must not put it back. Query 4 is deleted.
  file.must(R"(
    INSERT INTO latest (query_id, at, total, apps, top) VALUES (1, 500, 0, x'', '[]');
    INSERT INTO latest (query_id, at, total, apps, top) VALUES (1, 700, 0, x'', '[]')
      ON CONFLICT (query_id) DO UPDATE SET at = excluded.at;
    INSERT INTO failures VALUES (2, 600, 'offline');
    INSERT INTO latest (query_id, at, total, apps, top) VALUES (2, 800, 0, x'', '[]');
    DELETE FROM failures WHERE query_id = 2;
    DELETE FROM queries WHERE id = 4;
  )");
  // Only query 3 had neither an answer nor a failure and still exists. Query 5 is absent because
  // it was never put in.
  EXPECT_EQ(file.rows("SELECT query_id FROM never_checked"), std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace quorvix::db
