/*
 * Follows open_engine through the states a data folder can be in: missing, old, too new, damaged,
 * marked for delete or restore, or left behind by a crash. Most tests build the folder with
 * make_db_file, open the engine, and then look at the file through RawFile, apart from the
 * engine's own connection. What recurs is that a refused or unreadable piece of data stays as it
 * was. The later tests do the same for the keyring, whose secrets may be unreadable or wait for a
 * person's answer. The last one checks where the folder lies.
 */
#include "engine/open_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <stop_token>
#include <string>

#include <fmt/format.h>

#include "db/open.h"
#include "db/schema.h"
#include "engine/data_folder.h"
#include "engine/server/request.h"
#include "testing/db_files.h"
#include "testing/temp_folder.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;
using testing::make_db_file;
using testing::RawFile;
using testing::read_file;
using testing::write_file;

// The clock stands still, so a time the engine writes can be compared exactly, as with the closed
// run in CrashLeftoversArePutRight.
constexpr std::int64_t kNow = 1'750'000'000;

// The paths are built from one another, so their order of declaration matters: tmp_, dir_, then
// the files in it. The secret store outlives the engines of a test, which lets a second open find
// what the first one stored.
class OpenEngineTest : public ::testing::Test {
 protected:
  // Hands back the whole result, so a test can look at the error of a refused open as well as at
  // the engine.
  std::expected<std::shared_ptr<Engine>, ApiError> open() {
    return open_engine(dir_, EngineParts{secrets_, [] { return kNow; }});
  }

  // Opens and expects success; the engine is dropped at once, closing the file.
  void open_ok() {
    auto engine = open();
    // A failure here leaves just this helper; the test goes on with the failure recorded.
    ASSERT_TRUE(engine) << engine.error().code() << " " << engine.error().detail.value_or("");
  }

  std::int64_t version(const fs::path& file) { return RawFile(file).number("PRAGMA user_version"); }

  testing::TempFolder tmp_;
  fs::path dir_ = tmp_ / "data" / "app.quorvix.app";
  fs::path db_ = dir_ / "quorvix.db";
  // The name carries the version the engine moves to, not the one the file has: a version 3 file
  // is also copied to before-v{kSchemaVersion}.
  fs::path copy_ = dir_ / fmt::format("quorvix.before-v{}.db", db::kSchemaVersion);
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
};

// A first start makes everything itself: both missing folder levels, the file, the token and the
// device key. There is no older data, so no copy may appear.
TEST_F(OpenEngineTest, MissingFolderOpensAtTheCurrentVersionWithoutACopy) {
  auto engine = open();
  ASSERT_TRUE(engine) << engine.error().code();
  Engine& e = **engine;
  EXPECT_EQ(e.data_dir, dir_);
  EXPECT_EQ(e.db->path(), db_);
  auto v = e.db->read([](db::Connection& c) { return c.user_version(); });
  // A failed read gives -1, which cannot pass for a schema version.
  EXPECT_EQ(v.value_or(-1), db::kSchemaVersion);
  auto mode =
      e.db->read([](db::Connection& c) { return c.query_one<std::string>("PRAGMA journal_mode"); });
  EXPECT_EQ(mode.value_or(""), "wal");
  EXPECT_FALSE(fs::exists(copy_));

  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  // The mask leaves out the file type bits. Both levels must be closed to other users, the outer
  // one too, since the engine made it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((tmp_ / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(e.settings.copy(), normalise_settings(default_settings()));
  // 32 bytes at six bits a character take 43 characters without padding.
  EXPECT_EQ(e.mcp_token.copy().size(), 43u);
  EXPECT_EQ(secrets_->peek("ai-token"), e.mcp_token.copy());
  ASSERT_TRUE(secrets_->peek("device"));
  // The key in use must be the one the stored seed gives, or the next start would come up as
  // another device.
  EXPECT_EQ(e.device_key.copy()->public_key(),
            DeviceKey(*token_bytes(*secrets_->peek("device"))).public_key());
  EXPECT_EQ(e.server.user_agent, "Quorvix/0.1.12 (desktop app; +https://quorvix.app)");
  EXPECT_EQ(e.server.server_keys.size(), 1u);
  EXPECT_FALSE(e.paused);
  EXPECT_TRUE(e.slowdowns.copy().empty());
  EXPECT_FALSE(e.alerts_pending);
  EXPECT_TRUE(e.online);
  EXPECT_FALSE(e.stopping);
  EXPECT_FALSE(e.on_battery);
}

// The row written at version 3 must show up twice: in the migrated file and in the copy, which
// still has version 3. That the copy has the old version shows it was made before the first script
// ran.
TEST_F(OpenEngineTest, OlderFileIsCopiedThenMigratedScriptByScript) {
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, 3, "INSERT INTO settings VALUES ('note','from v3')"), "");
  open_ok();
  EXPECT_EQ(version(db_), db::kSchemaVersion);
  EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='note'"), "from v3");
  // The four names come from scripts after version 3; the count shows that they all ran.
  EXPECT_EQ(RawFile(db_).number("SELECT count(*) FROM sqlite_schema WHERE name IN "
                                "('play_lists','play_failures','reach','suggest_days')"),
            4);
  ASSERT_TRUE(fs::exists(copy_));
  EXPECT_EQ(version(copy_), 3);
  EXPECT_EQ(RawFile(copy_).text("SELECT value FROM settings WHERE key='note'"), "from v3");

  // A file at the current version opens again without copy or script.
  auto copy_bytes = read_file(copy_);
  open_ok();
  EXPECT_EQ(read_file(copy_), copy_bytes);
}

// A script takes effect as a whole or not at all. Script 4 fails at its second table, so its first
// one, play_lists, must be gone too and the version must still be 3; otherwise the next start
// would run into its own half-made tables.
TEST_F(OpenEngineTest, FailedScriptLeavesThePreviousVersionAndALaterStartGoesOn) {
  fs::create_directories(dir_);
  // Script 4 creates play_lists, then play_failures, which is in the way here.
  ASSERT_EQ(make_db_file(db_, 3, "CREATE TABLE play_failures (x)"), "");
  auto failed = open();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "INTERNAL");
  EXPECT_EQ(version(db_), 3);
  EXPECT_EQ(RawFile(db_).number("SELECT count(*) FROM sqlite_schema WHERE name='play_lists'"), 0);
  ASSERT_TRUE(fs::exists(copy_));
  auto first_copy = read_file(copy_);

  // The copy from the first try stays; it must not stop the next start.
  ASSERT_EQ(RawFile(db_).exec("DROP TABLE play_failures"), "");
  open_ok();
  EXPECT_EQ(version(db_), db::kSchemaVersion);
  EXPECT_EQ(read_file(copy_), first_copy);
}

// The name for the copy is taken by something that is no database. It may not be overwritten, and
// it may not pass for a backup, so the real copy of version 2 goes to the name with -2.
TEST_F(OpenEngineTest, AnUnsoundCopyInTheWayIsKeptAndAFreshNameUsed) {
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, 2), "");
  write_file(copy_, "not a database");
  open_ok();
  EXPECT_EQ(version(db_), db::kSchemaVersion);
  EXPECT_EQ(read_file(copy_), "not a database");
  EXPECT_EQ(version(dir_ / fmt::format("quorvix.before-v{}-2.db", db::kSchemaVersion)), 2);
}

TEST_F(OpenEngineTest, TooNewFileIsRefusedAndLeftByteForByte) {
  fs::create_directories(dir_);
  // The job is in state 'running' on purpose: the clean-up after a crash would set it back to
  // 'queued', so running it before the version check would change the bytes.
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion + 1,
                         "INSERT INTO jobs (kind,key,source,payload,priority,state,"
                         "created_at) VALUES ('search','s:1','apple_search','{}',0,"
                         "'running',1)"),
            "");
  auto before = read_file(db_);
  auto engine = open();
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().code(), "DATA_TOO_NEW");
  EXPECT_EQ(engine.error().message, "This data was made by a newer Quorvix. Update the app first.");
  EXPECT_EQ(read_file(db_), before);
  EXPECT_FALSE(fs::exists(copy_));
  // Switching the file to write-ahead logging would already be a change, so no log may appear
  // either.
  EXPECT_FALSE(fs::exists(dir_ / "quorvix.db-wal"));

  // Also with a log that a newer program left: neither the file nor its log changes.
  {
    RawFile newer(db_);
    ASSERT_EQ(newer.exec("PRAGMA journal_mode=wal; INSERT INTO settings VALUES ('k','v')"), "");
    ASSERT_EQ(newer.exec("SELECT 1"), "");
    // The last connection to close normally moves the log into the file and deletes it. This
    // switch leaves the log in place, as a program that was cut off would.
    ASSERT_EQ(sqlite3_db_config(newer.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr),
              SQLITE_OK);
  }
  before = read_file(db_);
  auto log = read_file(dir_ / "quorvix.db-wal");
  // An empty log would make the comparison at the end prove nothing.
  ASSERT_FALSE(log.empty());
  engine = open();
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().code(), "DATA_TOO_NEW");
  EXPECT_EQ(read_file(db_), before);
  EXPECT_EQ(read_file(dir_ / "quorvix.db-wal"), log);
}

// Two kinds of damage: bytes that are no database at all, and a sound header with a broken page
// behind it, which takes the check of the content to find.
TEST_F(OpenEngineTest, DamagedFilesAreRefused) {
  fs::create_directories(dir_);
  std::string noise(5000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  write_file(db_, noise);
  auto engine = open();
  ASSERT_FALSE(engine);
  EXPECT_EQ(engine.error().code(), "DATA_DAMAGED");
  EXPECT_EQ(engine.error().message, "The data file is damaged. Restore the last backup.");
  EXPECT_EQ(read_file(db_), noise);

  // A file that reads as a database but fails the quick check.
  fs::remove(db_);
  // Two thousand rows spread the data over many pages, so one can be broken far from the header.
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000)
    INSERT INTO keywords (id,text,norm) SELECT i, 'keyword '||i, 'keyword '||i FROM n;
  )sql"),
            "");
  auto page = RawFile(db_).number("PRAGMA page_size");
  auto pages = RawFile(db_).number("PRAGMA page_count");
  std::string bytes = read_file(db_);
  // Pages count from 1, so this offset lies in the last page but one. With 50 pages of 4096 bytes
  // it is 48 * 4096 + 100 = 196708, inside page 49. The first page stays whole, and with it the
  // header that makes the file read as a database.
  bytes.replace(static_cast<std::size_t>((pages - 2) * page + 100), 200, 200, '\xff');
  write_file(db_, bytes);
  auto verified = open();
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().code(), "DATA_DAMAGED");
}

// Small files are checked at every open and large ones are spared the cost, unless a log beside
// them hints at an unclean end. The same 100 MiB file therefore goes from unverified to verified
// by a log of one byte.
TEST_F(OpenEngineTest, VerificationFollowsTheSizeRule) {
  fs::create_directories(dir_);
  const fs::path big = dir_ / "big.db";
  const fs::path wal = dir_ / "big.db-wal";
  struct Case {
    std::uintmax_t size;  // 0: no file
    std::string wal;      // empty: no log
    bool verified;
  } cases[] = {
      {0, "", false},
      {1, "", true},  // an empty file is not verified, a small one always
      {db::kVerifyAlwaysBelow - 1, "", true},
      {100ull << 20, "", false},
      {100ull << 20, "x", true},
  };
  write_file(dir_ / "empty.db", "");
  EXPECT_EQ(db::should_verify(dir_ / "empty.db").value(), false);
  for (const auto& c : cases) {
    // File and log of the case before must go first, or a leftover log would decide the next case.
    fs::remove(big);
    fs::remove(wal);
    if (c.size > 0) {
      write_file(big, "");
      fs::resize_file(big, c.size);  // sparse: nothing is written
    }
    if (!c.wal.empty()) write_file(wal, c.wal);
    EXPECT_EQ(db::should_verify(big).value(), c.verified) << c.size << " " << c.wal;
  }
}

// The two markers are files in the data folder: "delete" counts by being there, and "restore"
// holds the path of the backup. Both are gone after the open, so they act once.
TEST_F(OpenEngineTest, DeleteAndRestoreMarkersAreCarriedOut) {
  const fs::path backup = tmp_ / "Quorvix 2025-03-01 061500.db";
  ASSERT_EQ(
      make_db_file(backup, db::kSchemaVersion, "INSERT INTO settings VALUES ('note','backup')"),
      "");
  struct Case {
    bool del, restore;
    std::optional<std::string> note;  // what the data holds afterwards
  } cases[] = {
      {true, false, std::nullopt},
      {false, true, "backup"},
      {true, true, "backup"},  // deleted first, then restored
  };
  for (auto [del, restore, note] : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(make_db_file(db_, db::kSchemaVersion, "INSERT INTO settings VALUES ('note','live')"),
              "");
    // Side files of the old database; the data that takes its place must open in spite of them.
    write_file(dir_ / "quorvix.db-wal", "");
    write_file(dir_ / "quorvix.db-shm", "");
    if (del) write_file(dir_ / "delete", "");
    if (restore) write_file(dir_ / "restore", backup.string());
    open_ok();
    EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='note'"), note)
        << del << restore;
    EXPECT_FALSE(fs::exists(dir_ / "delete"));
    EXPECT_FALSE(fs::exists(dir_ / "restore"));
    EXPECT_EQ(version(db_), db::kSchemaVersion);
  }
}

// A restore is checked before it touches the live data. The start that finds a bad backup fails
// with its reason and takes the marker away; if the marker stayed, every later start would fail in
// the same way.
TEST_F(OpenEngineTest, RefusedRestoreKeepsTheDataInPlace) {
  const fs::path newer = tmp_ / "newer.db";
  const fs::path foreign = tmp_ / "foreign.db";
  ASSERT_EQ(make_db_file(newer, db::kSchemaVersion + 1), "");
  // It has a plausible version number but none of our tables, so the version alone may not let it
  // through.
  ASSERT_EQ(RawFile(foreign).exec("CREATE TABLE t(x); PRAGMA user_version=4"), "");
  struct Case {
    std::string marker;
    std::string code;
  } cases[] = {
      {newer.string(), "DATA_TOO_NEW"},
      {foreign.string(), "DATA_DAMAGED"},  // sound, but not our data
      {(tmp_ / "missing.db").string(), "INTERNAL"},
      {tmp_.path().string(), "INTERNAL"},  // a folder
  };
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion, "INSERT INTO settings VALUES ('note','live')"),
            "");
  for (const auto& [marker, code] : cases) {
    write_file(dir_ / "restore", marker);
    auto failed = open();
    ASSERT_FALSE(failed) << marker;
    EXPECT_EQ(failed.error().code(), code) << marker;
    EXPECT_FALSE(fs::exists(dir_ / "restore"));
    // The marker is gone: the next start opens the data that is in place.
    open_ok();
    EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='note'"), "live");
  }

  // A marker that cannot be read as text is left alone: one that is not UTF-8, and a folder.
  write_file(dir_ / "restore", "\xFF\xFE");
  open_ok();
  EXPECT_TRUE(fs::exists(dir_ / "restore"));
  fs::remove(dir_ / "restore");
  fs::create_directory(dir_ / "restore");
  open_ok();
  EXPECT_TRUE(fs::is_directory(dir_ / "restore"));
}

// Work that was cut off is set back, not lost. A running job is queued again and gets its attempt
// back: search:1 goes from 1 to 0, and page:1 stays at 0 rather than falling below it. chart:1 was
// only queued and keeps its 2.
TEST_F(OpenEngineTest, CrashLeftoversArePutRight) {
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion, R"sql(
    INSERT INTO runs (id,started,finished) VALUES (1,100,NULL),(2,200,NULL),(3,300,400);
    INSERT INTO jobs (kind,key,source,payload,priority,state,attempts,created_at,run_id) VALUES
      ('search','search:1','apple_search','{}',0,'running',1,1,2),
      ('page','page:1','apple_page','{}',0,'running',0,1,NULL),
      ('chart','chart:1','apple_feeds','{}',0,'queued',2,1,NULL);
  )sql"),
            "");
  auto engine = open();
  ASSERT_TRUE(engine);
  auto rows = [&](std::string_view sql) {
    return (*engine)->db->read([&](db::Connection& c) { return c.query_one<std::string>(sql); });
  };
  EXPECT_EQ(rows("SELECT group_concat(key||':'||state||':'||attempts, ' ') FROM jobs"),
            "search:1:queued:0 page:1:queued:0 chart:1:queued:2");
  // Run 1 has no job left and is closed at the clock's time. Run 2 still has search:1 and stays
  // open, and run 3 keeps its own end.
  EXPECT_EQ(rows("SELECT group_concat(id||':'||ifnull(finished,'open'), ' ') FROM runs"),
            "1:1750000000 2:open 3:400");
  EXPECT_FALSE((*engine)->alerts_pending);  // the newest run, 3, is finished
  // Resets the shared pointer inside the result, which closes the file before RawFile writes to
  // it.
  engine->reset();

  // The jobs move to run 4 so that it stays open; without one it would be closed at the start, as
  // run 1 was. Now the newest run is unfinished, and alerts are pending.
  ASSERT_EQ(RawFile(db_).exec("INSERT INTO runs (id,started) VALUES (4,500);"
                              "UPDATE jobs SET run_id=4"),
            "");
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)->alerts_pending);
}

// A value out of range is brought back into it, as 99 becomes 30 for appsEvery, and the rest of
// the record is kept. White space around the pause flag does no harm, and the first number of a
// slow-down may be negative.
TEST_F(OpenEngineTest, StateRowsAreReadWithDefaults) {
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion, R"sql(
    INSERT INTO settings VALUES ('settings','{"appsEvery":99,"country":"de","aiPort":5000}'),
      ('paused',' true '),
      ('slowed','{"apple_search":[1750000600,2],"play":[-5,0]}');
  )sql"),
            "");
  {
    auto engine = open();
    ASSERT_TRUE(engine);
    Settings s = (*engine)->settings.copy();
    EXPECT_EQ(s.apps_every, 30);
    EXPECT_EQ(s.country, "de");
    EXPECT_EQ(s.ai_port, 5000);
    EXPECT_TRUE((*engine)->paused);
    auto slowed = (*engine)->slowdowns.copy();
    EXPECT_EQ(slowed.size(), 2u);
    EXPECT_EQ(slowed["apple_search"], (Slowdown{1'750'000'600, 2}));
    EXPECT_EQ(slowed["play"], (Slowdown{-5, 0}));
  }
  // The normalised record is not written back.
  EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='settings'"),
            R"({"appsEvery":99,"country":"de","aiPort":5000})");

  // Here the row as a whole is given up. One bad entry empties the slow-down table, even with a
  // good one beside it, as in the second case; the second number of a pair may not be negative.
  struct Case {
    const char* paused;
    const char* slowed;
  } cases[] = {
      {"yes", R"({"apple_search":[1,-1]})"},
      {"1", R"({"apple_search":[1,2],"play":"soon"})"},
      {"true false", R"([1,2])"},
      {"no", R"({"apple_search":[9223372036854775808,0]})"},  // beyond a signed time
  };
  for (auto [paused, slowed] : cases) {
    RawFile f(db_);
    ASSERT_EQ(f.exec(std::string("UPDATE settings SET value='") + paused + "' WHERE key='paused';" +
                     "UPDATE settings SET value='" + slowed + "' WHERE key='slowed'"),
              "");
    auto engine = open();
    ASSERT_TRUE(engine);
    EXPECT_FALSE((*engine)->paused) << paused;
    EXPECT_TRUE((*engine)->slowdowns.copy().empty()) << slowed;
  }
}

// Four ways to be unreadable: text after the object, a wrong type, a number too large for a
// double, and a byte order mark. One bad field costs the whole record, so checkAt is not rescued
// from the first. The text stays in its row and is kept a second time under settings_unreadable,
// where a later save of the settings does not reach it.
TEST_F(OpenEngineTest, UnreadableSettingsFallBackToDefaultsAndAreKept) {
  fs::create_directories(dir_);
  for (const std::string bad : {R"({"checkAt":"07:00"} trailing)", R"({"appsEvery":"two"})",
                                R"({"appsEvery":1e400})", "\xEF\xBB\xBF{}"}) {
    ASSERT_EQ(make_db_file(db_, db::kSchemaVersion), "");
    {
      RawFile f(db_);
      // Clears the table first, so the insert cannot meet a row with the same key.
      ASSERT_EQ(f.exec("DELETE FROM settings"), "");
      ASSERT_EQ(f.exec("INSERT INTO settings VALUES ('settings','" + bad + "')"), "");
    }
    {
      auto engine = open();
      ASSERT_TRUE(engine);
      EXPECT_EQ((*engine)->settings.copy(), normalise_settings(default_settings()));
    }
    EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='settings'"), bad);
    EXPECT_EQ(RawFile(db_).text("SELECT value FROM settings WHERE key='settings_unreadable'"), bad);
    // A fresh folder for each text, or the settings_unreadable row of the last one would still be
    // there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// The same 1e400 that spoils a record under appsEvery does no harm under a key the settings do not
// know; ideasEvery beside it is still read.
TEST_F(OpenEngineTest, AnOverflowingNumberUnderAnUnknownKeyIsSkipped) {
  fs::create_directories(dir_);
  ASSERT_EQ(make_db_file(db_, db::kSchemaVersion), "");
  {
    RawFile f(db_);
    ASSERT_EQ(f.exec("DELETE FROM settings"), "");
    ASSERT_EQ(
        f.exec(R"(INSERT INTO settings VALUES ('settings','{"theme":1e400,"ideasEvery":3}'))"), "");
  }
  auto engine = open();
  ASSERT_TRUE(engine);
  EXPECT_EQ((*engine)->settings.copy().ideas_every, 3);
}

// A read that fails is not the same as a secret that is missing. The engine makes a token for this
// run but may not store it, or the token that clients already use would be lost for good.
TEST_F(OpenEngineTest, LockedKeyringIsNotOverwritten) {
  ASSERT_TRUE(secrets_->write("ai-token", "the client's token"));
  std::string device = random_token();
  ASSERT_TRUE(secrets_->write("device", device));
  secrets_->fail_reads(true);
  auto engine = open();
  ASSERT_TRUE(engine);
  // The stored text is shorter than 43 characters, so this length shows that a fresh token is in
  // use.
  EXPECT_EQ((*engine)->mcp_token.copy().size(), 43u);
  secrets_->fail_reads(false);
  EXPECT_EQ(secrets_->peek("ai-token"), "the client's token");
  EXPECT_EQ(secrets_->peek("device"), device);
  engine->reset();

  auto normal = open();
  ASSERT_TRUE(normal);
  EXPECT_EQ((*normal)->mcp_token.copy(), "the client's token");
  EXPECT_EQ((*normal)->device_key.copy()->public_key(),
            DeviceKey(*token_bytes(device)).public_key());
}

// The open returns while the prompt is up, with an empty token and no device key. Calls that need
// the key are refused at once, and a read of a secret waits for the answer. Both answers are then
// played through.
TEST_F(OpenEngineTest, APromptingKeyringHoldsBackOnlyWhatNeedsItsSecrets) {
  const std::string device = random_token();
  using Prompt = MemorySecretStore::Prompt;
  for (Prompt answer : {Prompt::Answered, Prompt::Dismissed}) {
    secrets_ = std::make_shared<MemorySecretStore>();  // a closed engine gave up its calls
    ASSERT_TRUE(secrets_->write("ai-token", "the client's token"));
    ASSERT_TRUE(secrets_->write("device", device));
    ASSERT_TRUE(secrets_->write("deepl", "key:fx"));
    secrets_->set_prompt(Prompt::Up);
    const int calls = secrets_->calls();
    auto engine = open();  // while the prompt is up
    ASSERT_TRUE(engine);
    Engine& e = **engine;
    EXPECT_FALSE(e.secrets->is_answered());
    EXPECT_EQ(e.mcp_token.copy(), "");
    EXPECT_FALSE(e.device_key.copy());
    // Requests to the server are signed with the device key, so without one the call fails and
    // does not wait for the person.
    auto unsigned_yet = server_call(e, ServerRequest{"GET", "/v1/tickets", {}, {}});
    ASSERT_FALSE(unsigned_yet);
    EXPECT_EQ(unsigned_yet.error().code(), "SERVER_UNAVAILABLE");
    // Runs on a thread of its own, because the test thread must stay free to answer the prompt.
    auto deepl = std::async(std::launch::async, [&] { return read_secret(*e.secrets, "deepl"); });

    secrets_->set_prompt(answer);
    std::stop_source stop;
    // Nobody asks this token to stop, so a true result means that the prompt itself was settled.
    ASSERT_TRUE(e.secrets->wait_answered(stop.get_token()));
    if (answer == Prompt::Answered) {
      EXPECT_EQ(e.mcp_token.copy(), "the client's token");
      ASSERT_TRUE(e.device_key.copy());
      EXPECT_EQ(e.device_key.copy()->public_key(), DeviceKey(*token_bytes(device)).public_key());
      EXPECT_EQ(deepl.get(), "key:fx");
    } else {
      // Values for this run; the person is asked no more, and what is stored stays.
      EXPECT_EQ(e.mcp_token.copy().size(), 43u);
      EXPECT_NE(e.mcp_token.copy(), "the client's token");
      EXPECT_TRUE(e.device_key.copy());
      // Taken before the calls are counted, so that a read of "deepl" which still reached the
      // keyring would show in the count.
      EXPECT_EQ(deepl.get(), std::nullopt);
      EXPECT_EQ(secrets_->calls(), calls + 1);  // the read of "ai-token" that was dismissed
      secrets_->set_prompt(Prompt::Answered);
      EXPECT_EQ(secrets_->peek("ai-token"), "the client's token");
      EXPECT_EQ(secrets_->peek("device"), device);
    }
  }
}

// Stopping settles the open question without an answer: is_answered turns true, and a later read
// comes back empty instead of waiting for a prompt nobody will see.
TEST_F(OpenEngineTest, ClosingWhileTheKeyringPromptsGivesItsCallUp) {
  secrets_->set_prompt(MemorySecretStore::Prompt::Up);
  auto engine = open();
  ASSERT_TRUE(engine);
  EXPECT_FALSE((*engine)->secrets->is_answered());
  stop_engine(**engine);  // does not wait for the person
  EXPECT_TRUE((*engine)->secrets->is_answered());
  EXPECT_EQ(read_secret(*(*engine)->secrets, "deepl"), std::nullopt);
}

// After a dismissed prompt the engine looks at the keyring again from time to time. With stored
// secrets it goes back to them; with an empty keyring it keeps this run's values and stores them.
// An event of type "ai" tells that the change is made.
TEST_F(OpenEngineTest, TheStoredSecretsComeBackOnceTheKeyringCanBeReadWithoutAsking) {
  using Prompt = MemorySecretStore::Prompt;
  const std::string device = random_token();
  for (bool stored : {true, false}) {
    secrets_ = std::make_shared<MemorySecretStore>();
    if (stored) {
      ASSERT_TRUE(secrets_->write("ai-token", "the client's token"));
      ASSERT_TRUE(secrets_->write("device", device));
      ASSERT_TRUE(secrets_->write("deepl", "key:fx"));
    }
    secrets_->set_prompt(Prompt::Up);
    EngineParts parts{secrets_, [] { return kNow; }};
    // The look comes every millisecond here, so the test need not wait for the usual interval.
    parts.keyring_look_every = std::chrono::milliseconds(1);
    auto engine = open_engine(dir_, std::move(parts));
    ASSERT_TRUE(engine);
    Engine& e = **engine;
    // Subscribed before the prompt is answered, so the event cannot slip past.
    EventReceiver events = e.events.subscribe();
    secrets_->set_prompt(Prompt::Dismissed);
    std::stop_source stop;
    ASSERT_TRUE(e.secrets->wait_answered(stop.get_token()));
    const std::string run_token = e.mcp_token.copy();
    const std::string run_device = e.device_key.copy()->device_id();
    EXPECT_NE(run_token, "the client's token");
    EXPECT_EQ(read_secret(*e.secrets, "deepl"), std::nullopt);

    // Another program opens the keyring; the engine asks nobody and takes the secrets back.
    const int calls = secrets_->calls();
    secrets_->set_prompt(Prompt::Answered);
    bool told = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Other events may come first and are passed over. The deadline of 60 seconds ends the loop
    // with told still false, and the check after it then fails.
    while (!told) {
      auto event = events.recv_until(deadline, stop.get_token());
      if (!event) break;
      told = (*event)["type"] == "ai";
    }
    ASSERT_TRUE(told) << stored;
    if (stored) {
      EXPECT_EQ(e.mcp_token.copy(), "the client's token");
      EXPECT_EQ(e.device_key.copy()->public_key(), DeviceKey(*token_bytes(device)).public_key());
      EXPECT_EQ(read_secret(*e.secrets, "deepl"), "key:fx");
      // Token and device key came back without a counted call, so the person was not asked for
      // them.
      EXPECT_EQ(secrets_->calls(), calls + 1);  // the read of "deepl" alone
    } else {
      // Nothing was stored: this run's values are kept, and stored for the next start.
      EXPECT_EQ(e.mcp_token.copy(), run_token);
      EXPECT_EQ(secrets_->peek("ai-token"), run_token);
      EXPECT_EQ(e.device_key.copy()->device_id(), run_device);
      // The stored seed must give the same device as the one in use, so the next start is not a
      // new device to the server.
      EXPECT_EQ(DeviceKey(*token_bytes(*secrets_->peek("device"))).device_id(), run_device);
    }
  }
}

// An XDG value that is empty or relative counts as not set, and the folder under home is used.
// Without a home, or with an empty one, there is no folder at all rather than one relative to the
// working directory.
TEST(DataFolder, FollowsTheXdgRules) {
  struct Case {
    std::optional<std::string_view> xdg, home;
    std::optional<std::string> folder;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/app.quorvix.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/app.quorvix.app"},
      {"", "/home/u", "/home/u/.local/share/app.quorvix.app"},
      {"relative", "/home/u", "/home/u/.local/share/app.quorvix.app"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const auto& [xdg, home, folder] : cases) {
    auto got = data_folder_for(xdg, home);
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, folder)
        << xdg.value_or("-") << " " << home.value_or("-");
  }
}

}  // namespace
}  // namespace quorvix::engine
