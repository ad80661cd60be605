#include "db/db.h"
#include "core/try.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "db/kept_read.h"
#include "testing/temp_folder.h"

namespace quorvix::db {
namespace {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::open(folder_ / "quorvix.db");
    ASSERT_TRUE(opened) << opened.error().text;
    db_ = std::move(*opened);
    constexpr std::string_view kScripts[] = {
        "CREATE TABLE parents (id INTEGER PRIMARY KEY);"
        "CREATE TABLE children (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parents(id)"
        " DEFERRABLE INITIALLY DEFERRED);"
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL, data BLOB, n INTEGER);"};
    ASSERT_TRUE(db_->run_scripts(kScripts));
  }

  std::int64_t count(std::string_view table_query) {
    return db_->read([&](Connection& c) { return c.query_one<std::int64_t>(table_query); })
        .value_or(-1);
  }

  DbResult<void> insert_note(std::string_view text) {
    return db_->write(
        [&](Writer& w) { return w->execute("INSERT INTO notes (text) VALUES (?1)", text); });
  }

  testing::TempFolder folder_;
  std::unique_ptr<Db> db_;
};

TEST_F(DbTest, FailedWriteLeavesNothingAndTheNextWriteWorks) {
  // The work fails half-way: its first row must go with it.
  auto failed = db_->write([&](Writer& w) -> DbResult<void> {
    if (auto r = w->execute("INSERT INTO notes (text) VALUES ('first')"); !r) return r;
    return w->execute("INSERT INTO notes (text) VALUES (NULL)");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, DbErrorKind::Sql);
  EXPECT_EQ(failed.error().sqlite_primary(), SQLITE_CONSTRAINT);
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);

  // The COMMIT itself fails on a deferred foreign key, which SQLite answers with the
  // transaction still open; the write must close it.
  auto commit_failed = db_->write([&](Writer& w) -> DbResult<void> {
    if (auto r = w->execute("INSERT INTO notes (text) VALUES ('second')"); !r) return r;
    return w->execute("INSERT INTO children (parent) VALUES (42)");
  });
  ASSERT_FALSE(commit_failed);
  EXPECT_EQ(commit_failed.error().sqlite_primary(), SQLITE_CONSTRAINT);
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM children"), 0);

  // Work that throws is rolled back as well.
  EXPECT_THROW(db_->write([&](Writer& w) -> DbResult<void> {
    (void)w->execute("INSERT INTO notes (text) VALUES ('third')");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);

  ASSERT_TRUE(insert_note("kept"));
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 1);
  // No write left its transaction open: another connection to the file can take the write
  // lock, which an open transaction of the writer would hold.
  auto other = Connection::open(folder_ / "quorvix.db", false);
  ASSERT_TRUE(other) << other.error().text;
  ASSERT_TRUE(other->exec_script("BEGIN IMMEDIATE"));
  ASSERT_TRUE(other->exec_script("ROLLBACK"));
  EXPECT_TRUE(db_->write([](Writer&) -> DbResult<void> { return {}; }));
}

TEST_F(DbTest, FullDatabaseFailsTheWriteCleanly) {
  auto pages =
      db_->write([](Writer& w) { return w->query_one<std::int64_t>("PRAGMA page_count"); });
  ASSERT_TRUE(pages);
  ASSERT_TRUE(db_->write(
      [&](Writer& w) { return w->exec_script(fmt::format("PRAGMA max_page_count={}", *pages)); }));
  const std::string big(64 * 1024, 'x');
  auto full = db_->write([&](Writer& w) -> DbResult<void> {
    if (auto r = w->execute("INSERT INTO notes (text) VALUES ('small')"); !r) return r;
    return w->execute("INSERT INTO notes (text) VALUES (?1)", big);
  });
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().sqlite_primary(), SQLITE_FULL);
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 0);

  ASSERT_TRUE(
      db_->write([](Writer& w) { return w->exec_script("PRAGMA max_page_count=1000000"); }));
  ASSERT_TRUE(insert_note(big));
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 1);
}

TEST_F(DbTest, ReadersAreChosenInTurnAndAWaitingReadTakesTheFirstToComeFree) {
  {
    auto r1 = db_->read_connection();
    auto r2 = db_->read_connection();
    auto r3 = db_->read_connection();
    EXPECT_EQ(r1.index(), 1);
    EXPECT_EQ(r2.index(), 2);
    EXPECT_EQ(r3.index(), 3);
    EXPECT_FALSE(db_->try_read_connection());

    int got = 0;
    std::jthread fourth([&] { got = db_->read_connection().index(); });
    while (db_->waiting_for_reader() == 0) std::this_thread::yield();
    // Reader 1 stays busy: the waiting read must not wait on it.
    { auto gone = std::move(r2); }
    fourth.join();
    EXPECT_EQ(got, 2);
  }
  {
    auto r1 = db_->read_connection();
    auto r2 = db_->read_connection();
    auto r3 = db_->read_connection();
    { auto gone = std::move(r2); }
    EXPECT_EQ(db_->read_connection().index(), 2);
  }
}

TEST_F(DbTest, WaitingReadsAreServedInTheOrderTheyAsked) {
  std::optional<Db::ReadGuard> held[3] = {db_->read_connection(), db_->read_connection(),
                                          db_->read_connection()};
  // Each waiting read keeps the reader it was given until the end, so that the next one freed
  // can go only to the next in line.
  std::atomic<int> got[3] = {0, 0, 0};
  std::atomic<bool> done{false};
  std::vector<std::jthread> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back([&, i] {
      auto guard = db_->read_connection();
      got[i] = guard.index();
      while (!done) std::this_thread::yield();
    });
    while (db_->waiting_for_reader() != i + 1) std::this_thread::yield();
  }
  const int freed[3] = {3, 1, 2};
  for (int n = 0; n < 3; ++n) {
    held[freed[n] - 1].reset();
    while (got[n] == 0) std::this_thread::yield();
    EXPECT_EQ(got[n], freed[n]) << "waiting read " << n;
    for (int later = n + 1; later < 3; ++later) EXPECT_EQ(got[later], 0) << later;
  }
  done = true;
}

TEST_F(DbTest, TheBackgroundNeverHoldsTheLastReader) {
  std::optional<Db::ReadGuard> b1, b2;
  {
    Db::BackgroundReads background;
    b1.emplace(db_->read_connection());
    b2.emplace(db_->read_connection());
    EXPECT_FALSE(db_->try_read_connection()) << "a third reader for the background";
  }
  int third = 0;
  std::jthread waits([&] {
    Db::BackgroundReads background;
    third = db_->read_connection().index();
  });
  while (db_->waiting_for_reader() == 0) std::this_thread::yield();
  // The foreground passes the waiting background read and takes the free reader at once.
  auto page = db_->try_read_connection();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->index(), 3);
  page.reset();
  EXPECT_EQ(third, 0);
  b1.reset();
  waits.join();
  EXPECT_EQ(third, 1);
}

TEST_F(DbTest, AHeldReaderServesTheReadsOfItsThreadWithoutWaiting) {
  auto r1 = db_->read_connection();
  {
    Db::HeldReader held(*db_);
    ASSERT_TRUE(held);
    // Each read of this thread in turn gets the held reader, transactions of their own too;
    // another thread finds it taken.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(db_->read([](Connection& c) -> DbResult<std::int64_t> {
        auto snapshot = ReadSnapshot::begin_now(c);
        if (!snapshot) return std::unexpected(std::move(snapshot.error()));
        return c.query_one<std::int64_t>("SELECT count(*) FROM notes");
      }),
                0);
      EXPECT_EQ(db_->read_connection().index(), 2);
    }
    std::optional<int> other;
    std::jthread([&] {
      if (auto g = db_->try_read_connection()) other = g->index();
    }).join();
    EXPECT_EQ(other, 3);
    // A read inside a read takes a reader of its own.
    auto outer = db_->read_connection();
    EXPECT_EQ(outer.index(), 2);
    auto inner = db_->try_read_connection();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->index(), 3);
    EXPECT_FALSE(db_->try_read_connection());
  }
  EXPECT_EQ(db_->waiting_for_reader(), 0);
  // The held reader went back to the pool with it.
  auto r2 = db_->try_read_connection();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->index(), 2);
  auto r3 = db_->read_connection();
  // Nothing free at once: it holds nothing, and the reads of its thread wait as ever.
  Db::HeldReader none(*db_);
  EXPECT_FALSE(none);
  EXPECT_FALSE(db_->try_read_connection());
  EXPECT_EQ(db_->waiting_for_reader(), 0);
}

TEST_F(DbTest, AHeldReaderKeepsToTheBackgroundsShare) {
  Db::BackgroundReads background;
  auto b1 = db_->read_connection();
  auto b2 = db_->read_connection();
  Db::HeldReader held(*db_);
  EXPECT_FALSE(held);
}

TEST_F(DbTest, AnAbandonedReaderIsUsedOnlyWhenTheOthersAreBusy) {
  EXPECT_THROW(db_->read([](Connection&) -> int { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(db_->read_connection().index(), 2);
  auto r2 = db_->read_connection();
  auto r3 = db_->read_connection();
  EXPECT_EQ(r2.index(), 2);
  EXPECT_EQ(r3.index(), 3);
  EXPECT_EQ(db_->read_connection().index(), 1);
}

TEST_F(DbTest, ReadersSeeCommittedRowsAndCannotWrite) {
  ASSERT_TRUE(insert_note("seen"));
  auto reader = db_->read_connection();
  auto text = reader->query_one<std::string>("SELECT text FROM notes");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "seen");
  auto refused = reader->execute("INSERT INTO notes (text) VALUES ('no')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().sqlite_primary(), SQLITE_READONLY);
  auto journal = reader->query_one<std::string>("PRAGMA journal_mode");
  ASSERT_TRUE(journal);
  EXPECT_EQ(*journal, "wal");
  auto foreign_keys = reader->query_one<std::int64_t>("PRAGMA foreign_keys");
  ASSERT_TRUE(foreign_keys);
  EXPECT_EQ(*foreign_keys, 1);
}

// The log is copied back beside the writes rather than in the commit that fills it: after
// each copy the next write starts the log over, so it stays the size of one large write, and
// the handle's close folds what is left into the file and removes the log.
TEST_F(DbTest, TheLogIsCopiedBackBesideTheWritesStartsOverAndGoesAtClose) {
  const auto db_file = folder_ / "quorvix.db";
  const auto log_file = folder_ / "quorvix.db-wal";
  const Blob blob(4000, 0x78);
  std::uintmax_t first_log = 0;
  const std::uint64_t outside = db_->outside_generation();
  for (int round = 0; round < 4; ++round) {
    // About 2,000 pages, twice what asks for a copy.
    ASSERT_TRUE(db_->write([&](Writer& w) -> DbResult<void> {
      for (int i = 0; i < 2000; ++i) {
        QUORVIX_TRY(w->execute("INSERT INTO notes (text, data) VALUES ('big', ?1)", blob));
      }
      return {};
    }));
    db_->wait_for_checkpoints();
    EXPECT_GE(std::filesystem::file_size(db_file), std::uintmax_t{8'000'000} * (round + 1))
        << round;
    if (round == 0) first_log = std::filesystem::file_size(log_file);
    EXPECT_LE(std::filesystem::file_size(log_file), first_log + first_log / 4) << round;
  }
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 8000);
  // The copies are no other process's writes: caches kept beside the file stay.
  EXPECT_EQ(db_->outside_generation(), outside);
  db_.reset();
  EXPECT_FALSE(std::filesystem::exists(log_file));
}

TEST_F(DbTest, ValuesRoundTripWithTheirTypes) {
  const Blob bytes{0x05, 0xAC, 0x02};
  ASSERT_TRUE(db_->write([&](Writer& w) -> DbResult<void> {
    if (auto r = w->execute("INSERT INTO notes (id,text,data,n) VALUES (1,'',?1,NULL)", bytes); !r)
      return r;
    return w->execute("INSERT INTO notes (id,text,data,n) VALUES (2,?1,?2,?3)", "two", Blob{},
                      std::optional<std::int64_t>(7));
  }));
  auto reader = db_->read_connection();
  using R = std::tuple<std::string, std::optional<Blob>, std::optional<std::int64_t>>;
  auto one = reader->query_one<std::string, std::optional<Blob>, std::optional<std::int64_t>>(
      "SELECT text,data,n FROM notes WHERE id=?1", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (R{"", bytes, std::nullopt}));
  auto two = reader->query_one<std::string, Blob, std::int64_t>(
      "SELECT text,data,n FROM notes WHERE id=?1", 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::tuple<std::string, Blob, std::int64_t>{"two", Blob{}, 7}));

  // NULL where a value is required, a text read as a number, and no row at all.
  auto null_n = reader->query_one<std::int64_t>("SELECT n FROM notes WHERE id=1");
  ASSERT_FALSE(null_n);
  EXPECT_EQ(null_n.error().kind, DbErrorKind::Sql);
  EXPECT_FALSE(reader->query_one<std::int64_t>("SELECT text FROM notes WHERE id=2"));
  EXPECT_FALSE(reader->query_one<std::int64_t>("SELECT n FROM notes WHERE id=3"));
  auto none = reader->query_optional<std::int64_t>("SELECT n FROM notes WHERE id=3");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(DbTest, StatementsAreCachedByTextAndBounded) {
  auto reader = db_->read_connection();
  const std::size_t before = reader->cached_statements();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader->query_one<std::int64_t>("SELECT ?1", i));
  EXPECT_EQ(reader->cached_statements(), before + 1);
  {
    // The same text while it is in use is prepared beside the cached one.
    auto outer = reader->prepare("SELECT ?1");
    ASSERT_TRUE(outer);
    auto inner = reader->query_one<std::int64_t>("SELECT ?1", 5);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, 5);
  }
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(reader->query_one<std::int64_t>(fmt::format("SELECT {}", i)));
  }
  EXPECT_EQ(reader->cached_statements(), kStatementCacheSize);
}

// The counters that caches keep: moved by committed writes of the tables they name, also of
// a table without a row id, through a cascade and by a delete of every row, not by a write
// that rolled back, and by any write of another handle on the file once a reader sees it.
TEST_F(DbTest, GenerationsMoveWithCommittedChangesOfTheirTables) {
  ASSERT_TRUE(db_->write([](Writer& w) {
    return w->exec_script(
        "CREATE TABLE pairs (a INTEGER, b INTEGER, PRIMARY KEY (a, b)) WITHOUT ROWID;"
        "CREATE TABLE leaves (p INTEGER PRIMARY KEY REFERENCES parents(id) ON DELETE CASCADE) "
        "WITHOUT ROWID;"
        "INSERT INTO parents VALUES (1),(2); INSERT INTO leaves VALUES (2)");
  }));
  constexpr std::string_view kNotes[] = {"notes"};
  constexpr std::string_view kPairs[] = {"pairs"};
  constexpr std::string_view kChildren[] = {"children"};
  constexpr std::string_view kLeaves[] = {"leaves"};
  auto current = [&] {
    Db::ReadGuard reader = db_->read_connection();
    auto ok = db_->caches_current(reader);
    EXPECT_TRUE(ok && *ok);
  };
  current();
  const std::uint64_t notes = db_->generation(kNotes);
  const std::uint64_t pairs = db_->generation(kPairs);

  ASSERT_TRUE(db_->write([](Writer& w) { return w->execute("INSERT INTO pairs VALUES (1,2)"); }));
  current();
  EXPECT_EQ(db_->generation(kNotes), notes);
  EXPECT_EQ(db_->generation(kPairs), pairs + 1);

  auto failed = db_->write([](Writer& w) -> DbResult<void> {
    QUORVIX_TRY(w->execute("INSERT INTO notes (text) VALUES ('x')"));
    return std::unexpected(DbError::invalid("no"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(db_->generation(kNotes), notes);

  const std::uint64_t children = db_->generation(kChildren);
  ASSERT_TRUE(
      db_->write([](Writer& w) { return w->execute("INSERT INTO children VALUES (1,1)"); }));
  EXPECT_EQ(db_->generation(kChildren), children + 1);

  // Through a cascade, and a delete of every row.
  const std::uint64_t leaves = db_->generation(kLeaves);
  ASSERT_TRUE(db_->write([](Writer& w) { return w->execute("DELETE FROM parents WHERE id=2"); }));
  EXPECT_EQ(db_->generation(kLeaves), leaves + 1);
  ASSERT_TRUE(db_->write([](Writer& w) { return w->execute("DELETE FROM pairs"); }));
  EXPECT_EQ(db_->generation(kPairs), pairs + 2);

  auto other = Db::open(folder_ / "quorvix.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(
      (*other)->write([](Writer& w) { return w->execute("INSERT INTO pairs VALUES (3,4)"); }));
  EXPECT_EQ(db_->generation(kNotes), notes);
  current();
  EXPECT_GT(db_->generation(kNotes), notes);
  EXPECT_GT(db_->outside_generation(), 0u);
}

// A write open on another thread holds off every other process's commit, and counted those
// before it began: a reader that finds the file changed is told the counters are current
// rather than to read the file again, both for a snapshot that began before the write and one
// that began during it, and the other process's commit is still counted.
TEST_F(DbTest, AReadBesideAnOpenWriteIsCurrentAndAnotherProcesssWriteStillCounts) {
  auto other = Db::open(folder_ / "quorvix.db");
  ASSERT_TRUE(other);
  auto current = [&](Db::ReadGuard& reader) {
    auto ok = db_->caches_current(reader);
    EXPECT_TRUE(ok);
    return ok && *ok;
  };
  {
    auto reader = db_->read_connection();
    ASSERT_TRUE(current(reader));
  }
  const std::uint64_t outside = db_->outside_generation();
  ASSERT_TRUE((*other)->write(
      [](Writer& w) { return w->execute("INSERT INTO notes (text) VALUES ('o')"); }));
  ASSERT_TRUE(insert_note("own"));
  // This reader's snapshot begins before the write opens.
  auto early = db_->read_connection();
  std::optional<ReadSnapshot> early_snapshot;
  {
    auto begun = ReadSnapshot::begin_now(*early);
    ASSERT_TRUE(begun);
    early_snapshot.emplace(std::move(*begun));
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool open = false, done = false;
  std::jthread writing([&] {
    (void)db_->write([&](Writer& w) -> DbResult<void> {
      QUORVIX_TRY(w->execute("INSERT INTO notes (text) VALUES ('open')"));
      std::unique_lock lock(mutex);
      open = true;
      changed.notify_all();
      changed.wait(lock, [&] { return done; });
      return {};
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  EXPECT_TRUE(current(early)) << "a snapshot from before the write";
  {
    auto late = db_->read_connection();
    auto snapshot = ReadSnapshot::begin_now(*late);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(current(late)) << "a snapshot from during the write";
  }
  EXPECT_GT(db_->outside_generation(), outside);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  writing.join();
  early_snapshot.reset();
  EXPECT_TRUE(current(early)) << "after the write, with the writer free";
}

// A value kept whole is read again after a write of this process or of another, found by
// the first look of each held reader; under one held reader the later reads of its thread
// answer as of that look, without looking at the file again.
TEST_F(DbTest, AKeptValueIsReadAgainAfterAWriteAndAHeldReaderLooksOnce) {
  struct Kept : KeptRead<std::int64_t> {};
  constexpr std::string_view kNotes[] = {"notes"};
  int reads = 0;
  auto notes = [&] {
    return read_kept(*db_, db_->attachment<Kept>(), kNotes,
                     [&](Connection& c) {
                       ++reads;
                       return c.query_one<std::int64_t>("SELECT count(*) FROM notes");
                     })
        .value_or(-1);
  };
  auto kept = [&] { return kept_current(*db_, db_->attachment<Kept>(), kNotes).value_or(false); };
  EXPECT_EQ(notes(), 0);
  EXPECT_EQ(notes(), 0);
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(kept());
  ASSERT_TRUE(insert_note("own"));
  EXPECT_FALSE(kept());
  EXPECT_EQ(notes(), 1);
  EXPECT_EQ(reads, 2);

  auto other = Db::open(folder_ / "quorvix.db");
  ASSERT_TRUE(other);
  {
    Db::HeldReader held(*db_);
    ASSERT_TRUE(held);
    EXPECT_TRUE(kept());
    ASSERT_TRUE((*other)->write(
        [](Writer& w) { return w->execute("INSERT INTO notes (text) VALUES ('o')"); }));
    EXPECT_TRUE(kept());
    EXPECT_EQ(notes(), 1) << "as of the held reader's look";
    EXPECT_EQ(reads, 2);
  }
  {
    Db::HeldReader held(*db_);
    EXPECT_FALSE(kept()) << "a new held reader looks again";
    EXPECT_EQ(notes(), 2);
  }
  EXPECT_EQ(notes(), 2);
  EXPECT_EQ(reads, 3);
}

// Over many commits, enough for the log to drop old entries, the keys changed since any
// commit are exactly those a plain record of each key's last commit names; a rolled-back
// write names none.
TEST_F(DbTest, ChangedKeysSinceACommitAreTheKeysWrittenAfterIt) {
  db_->track_keys("notes", 3);  // the column n
  std::mt19937_64 random(34);
  std::map<std::int64_t, std::uint64_t> last;  // key -> commits() after its last write
  std::vector<std::uint64_t> seen = {db_->commits()};
  for (int step = 0; step < 1'500; ++step) {
    const auto key = std::uniform_int_distribution<std::int64_t>(0, 40)(random);
    const bool roll_back = step % 97 == 0;
    (void)db_->write([&](Writer& w) -> DbResult<void> {
      QUORVIX_TRY(w->execute("INSERT INTO notes (text,n) VALUES ('x',?1)", key));
      QUORVIX_TRY(w->execute("UPDATE notes SET n=?1 WHERE n=?1", key));
      if (roll_back) return std::unexpected(DbError::invalid("no"));
      return {};
    });
    if (!roll_back) last[key] = db_->commits();
    seen.push_back(db_->commits());
  }
  for (int look = 0; look < 200; ++look) {
    const std::uint64_t since =
        seen[std::uniform_int_distribution<std::size_t>(0, seen.size() - 1)(random)];
    std::unordered_set<std::int64_t> keys;
    db_->changed_keys("notes", since, keys);
    std::unordered_set<std::int64_t> want;
    for (const auto& [key, at] : last) {
      if (at > since) want.insert(key);
    }
    ASSERT_EQ(keys, want) << "since " << since;
  }
}

TEST(Connection, RefusesASymbolicLinkAndMissingReaderFiles) {
  testing::TempFolder folder;
  ASSERT_TRUE(Connection::open(folder / "real.db", false));
  std::filesystem::create_symlink(folder / "real.db", folder / "link.db");
  for (bool read_only : {false, true}) {
    auto linked = Connection::open(folder / "link.db", read_only);
    ASSERT_FALSE(linked) << read_only;
    EXPECT_EQ(linked.error().kind, DbErrorKind::Sql);
  }
  EXPECT_FALSE(Connection::open(folder / "missing.db", true));
}

// Their count takes a global lock on every allocation of every connection.
TEST(Connection, LeavesSqliteCountingNoMemory) {
  testing::TempFolder folder;
  auto conn = Connection::open(folder / "counted.db", false);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->exec_script("CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(100000));"));
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST(Connection, AbsolutePathResolvesTheFolderOnly) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "via");
  const auto canonical = std::filesystem::canonical(folder / "real");
  EXPECT_EQ(absolute_path(folder / "via" / "x.db"), canonical / "x.db");
  EXPECT_EQ(absolute_path("x.db"), std::filesystem::path("x.db"));
  EXPECT_EQ(absolute_path(folder / "nowhere" / "x.db"), folder / "nowhere" / "x.db");
}

TEST(DbErrorText, DisplayAndDebugForms) {
  struct Case {
    DbError error;
    std::string_view text, debug;
  } cases[] = {
      {DbError::sql(SQLITE_FULL, "database or disk is full"), "database or disk is full",
       "Sql(database or disk is full)"},
      {DbError::json("syntax error", 1, 5), "syntax error at line 1 column 5",
       "Json(syntax error at line 1 column 5)"},
      {DbError::json("unexpected end"), "unexpected end", "Json(unexpected end)"},
      {DbError::io(28, "No space left on device"), "No space left on device",
       "Io(No space left on device)"},
      {DbError::not_found(), "not found", "NotFound"},
      {DbError::invalid("That is not a date."), "That is not a date.",
       "Invalid(That is not a date.)"},
      {DbError::too_new(), "this file was made by a newer version of Quorvix", "TooNew"},
      {DbError::damaged(), "the data file is damaged", "Damaged"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text, c.text);
    EXPECT_EQ(debug_text(c.error), c.debug);
  }
}

}  // namespace
}  // namespace quorvix::db
