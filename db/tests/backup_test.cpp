/*
 * Checks the life of a backup file: how it is named and dated, which ones are pruned, which may
 * replace the live data, and how a restore swaps it in. The listing tests use small text files,
 * since names and file times decide there, while the check and restore tests build real SQLite
 * files. Times in names are local, so most tests pass a fixed zone to get the same result on any
 * machine. RestoreTest keeps the live file's bytes from before a restore, so that a failed one can
 * be shown to have changed nothing.
 */
#include "db/backup.h"
#include "db/schema.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/db_files.h"
#include "testing/temp_folder.h"

namespace quorvix::db {
namespace {

namespace fs = std::filesystem;
using testing::make_db_file;
using testing::read_file;
using testing::write_file;

const date::time_zone& berlin() { return *date::locate_zone("Europe/Berlin"); }

// Takes Unix seconds and converts them, because the file clock may count from another epoch.
void set_mtime(const fs::path& file, std::int64_t secs) {
  auto sys = std::chrono::sys_seconds{std::chrono::seconds{secs}};
  fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

std::vector<std::string> names(const std::vector<Backup>& list) {
  std::vector<std::string> out;
  for (const auto& b : list) out.push_back(fs::path(b.path).filename().string());
  return out;
}

TEST(Backups, ListsOnlyBackupsNewestFirst) {
  testing::TempFolder dir;
  for (auto name :
       {"Quorvix 2025-03-01 061500.db", "Quorvix 2025-03-02 061500 (before restoring).db",
        "quorvix.db", "Quorvix notes.txt", "Quorvix 2025-03-03 061500.part", "Quorvix latest.db"}) {
    write_file(dir / name, "12345");
  }
  // This name holds no date, so the file time has to stand in. It is 2020-01-01 00:00 UTC, which
  // puts the file last.
  set_mtime(dir / "Quorvix latest.db", 1'577'836'800);
  auto list = list_backups(dir.path(), berlin());
  EXPECT_EQ(names(list),
            (std::vector<std::string>{"Quorvix 2025-03-02 061500 (before restoring).db",
                                      "Quorvix 2025-03-01 061500.db", "Quorvix latest.db"}));
  ASSERT_EQ(list.size(), 3u);
  // 06:15 in Berlin in winter is 05:15 UTC.
  EXPECT_EQ(list[0].at, 1'740'892'500);
  EXPECT_EQ(list[1].at, 1'740'806'100);
  EXPECT_EQ(list[2].at, 1'577'836'800);
  EXPECT_EQ(list[1].size, 5);
  EXPECT_EQ(list[1].path, (dir / "Quorvix 2025-03-01 061500.db").string());
  EXPECT_FALSE(is_daily_backup(list[0]));
  // This test is looser than is_daily_backup_name, which refuses an undated name such as "Quorvix
  // notes.db".
  EXPECT_TRUE(is_daily_backup(list[2]));

  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_backups(dir / "missing").empty());
}

TEST(Backups, ReadsNamesAcrossDaylightSavingChanges) {
  // Lies in 2020, far from the 2025 stamps, so a result equal to it shows that the name was not
  // used.
  constexpr std::int64_t kMtime = 1'600'000'000;
  struct Case {
    std::string_view stamp;
    std::int64_t at;
  } cases[] = {
      {"2025-07-01 120000", 1'751'364'000},  // summer time, UTC+2
      {"2025-10-26 023000", 1'761'438'600},  // repeated hour: the earlier instant
      {"2025-03-30 023000", kMtime},         // skipped hour: no such local time
      {"2025-02-29 120000", kMtime},        {"2025-12-01 240000", kMtime},
      {"2025-12-01 12x000", kMtime},
  };
  for (auto [stamp, at] : cases) {
    // A folder for each case keeps the list at one entry.
    testing::TempFolder dir;
    auto file = dir / ("Quorvix " + std::string(stamp) + ".db");
    write_file(file, "x");
    set_mtime(file, kMtime);
    auto list = list_backups(dir.path(), berlin());
    ASSERT_EQ(list.size(), 1u) << stamp;
    EXPECT_EQ(list[0].at, at) << stamp;
  }

  // Both instants of the repeated hour are named alike.
  EXPECT_EQ(backup_file_name(1'761'438'600, "", berlin()), "Quorvix 2025-10-26 023000.db");
  // 00:30 UTC at UTC+2 and 01:30 UTC at UTC+1 both read 02:30 on a Berlin clock, so a name cannot
  // tell the two apart.
  EXPECT_EQ(backup_file_name(1'761'438'600 + 3600, " (before restoring)", berlin()),
            "Quorvix 2025-10-26 023000 (before restoring).db");
}

TEST(Backups, KeepsFourteenDailyBackupsAndEveryNamedOne) {
  testing::TempFolder dir;
  std::vector<std::string> daily;
  for (int d = 1; d <= 16; ++d) {
    daily.push_back(fmt::format("Quorvix 2025-04-{:02} 061500.db", d));
    write_file(dir / daily.back(), "x");
  }
  for (auto name : {"Quorvix 2025-03-01 061500 (before restoring).db",
                    "Quorvix 2025-04-20 061500 (before deleting everything).db",
                    "Quorvix 2025-04-02 070000 (before restoring).db"}) {
    write_file(dir / name, "x");
  }
  write_file(dir / "Quorvix 2025-01-01 000000.part", "x");

  auto list = list_backups(dir.path(), berlin());
  // A view of the list: skipping moves the start of the span and leaves the vector as it is.
  std::span<const Backup> rest = list;
  // The result is how many are still to be skipped: 20 asked for less 16 daily ones is 4. The
  // three named backups are passed without being counted; otherwise it would be 1.
  EXPECT_EQ(skip_daily_backups(rest, 20), 4u);
  EXPECT_TRUE(rest.empty());

  ASSERT_TRUE(remove_old_daily_backups(dir.path()));
  // Of days 1 to 16 the newest 14 stay, so indexes 0 and 1 go.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fs::exists(dir / daily[i]), i >= 2) << daily[i];
  // 14 daily and 3 named backups. Two of the named ones are older than the oldest daily one kept,
  // so age does not count against them.
  EXPECT_EQ(list_backups(dir.path()).size(), 17u);
  EXPECT_TRUE(fs::exists(dir / "Quorvix 2025-01-01 000000.part"));
}

// Pruning deletes files, so a near miss must count as not daily. A number after the time is
// allowed, but not empty or with a leading zero, and the date and time must exist.
TEST(Backups, OnlyExactDailyNamesArePrunable) {
  struct Case {
    std::string_view name;
    bool daily;
  } cases[] = {
      {"Quorvix 2025-03-01 061500.db", true},
      {"Quorvix 2025-03-01 061500-2.db", true},
      {"Quorvix 2025-03-01 061500-02.db", false},
      {"Quorvix 2025-03-01 061500-.db", false},
      {"Quorvix 2025-03-01 061500 (before restoring).db", false},
      {"Quorvix 2025-02-30 061500.db", false},
      {"Quorvix 2025-03-01 246000.db", false},
      {"Quorvix 2025-03-01 061500.db.db", false},
      {"Quorvix 2025-03-01 061500.part", false},
      {"quorvix 2025-03-01 061500.db", false},
      {"Quorvix notes.db", false},
  };
  for (auto [name, daily] : cases) EXPECT_EQ(is_daily_backup_name(name), daily) << name;
  // The number goes between the time and the label.
  EXPECT_EQ(backup_file_name(0, " (before restoring)", *date::locate_zone("Etc/UTC"), 2),
            "Quorvix 1970-01-01 000000-2 (before restoring).db");
}

TEST(Backups, CheckRefusesFilesThatCannotReplaceTheData) {
  testing::TempFolder dir;
  ASSERT_EQ(make_db_file(dir / "current.db", kSchemaVersion), "");
  ASSERT_EQ(make_db_file(dir / "v3.db", 3), "");
  ASSERT_EQ(make_db_file(dir / "newer.db", kSchemaVersion + 1), "");
  // Has a table, but version 0 marks no known schema, so it is refused.
  ASSERT_EQ(make_db_file(dir / "v0.db", 0, "CREATE TABLE t(x)"), "");
  {
    testing::RawFile other(dir / "other.db");
    ASSERT_EQ(other.exec("CREATE TABLE notes(x); PRAGMA user_version=3"), "");
  }
  write_file(dir / "zeros.db", std::string(8192, '\0'));
  write_file(dir / "text.db", std::string(3000, 'q'));
  write_file(dir / "empty.db", "");

  // No error means the file is accepted, as an older schema version is.
  struct Case {
    const char* file;
    std::optional<DbErrorKind> error;
  } cases[] = {
      {"current.db", std::nullopt},       {"v3.db", std::nullopt},
      {"newer.db", DbErrorKind::TooNew},  {"v0.db", DbErrorKind::Damaged},
      {"other.db", DbErrorKind::Damaged},  // sound, but not ours
      {"zeros.db", DbErrorKind::Damaged}, {"text.db", DbErrorKind::Damaged},
      {"empty.db", DbErrorKind::Damaged}, {"missing.db", DbErrorKind::Sql},
  };
  for (auto [file, error] : cases) {
    auto r = check_backup(dir / file);
    if (!error) {
      EXPECT_TRUE(r) << file << ": " << r.error().text;
    } else {
      ASSERT_FALSE(r) << file;
      EXPECT_EQ(r.error().kind, *error) << file;
    }
  }
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(make_db_file(db_, kSchemaVersion, "INSERT INTO settings VALUES ('which','live')"),
              "");
    // Written after the database is made, so SQLite does not meet these fake side files while
    // creating it.
    write_file(dir_ / "quorvix.db-wal", "live log");
    write_file(dir_ / "quorvix.db-shm", "live index");
    ASSERT_EQ(make_db_file(backup_, 5, "INSERT INTO settings VALUES ('which','backup')"), "");
    // The two 'which' rows make live file and backup differ, so comparing bytes tells which one is
    // in place.
    live_ = read_file(db_);
  }

  // The log counts as data too: in WAL mode it can hold commits that are not yet in the main file.
  void expect_live_untouched() {
    EXPECT_EQ(read_file(db_), live_);
    EXPECT_EQ(read_file(dir_ / "quorvix.db-wal"), "live log");
    EXPECT_EQ(read_file(dir_ / "quorvix.db-shm"), "live index");
  }

  // Must stay first: members are initialized in the order they are declared, and both paths below
  // are built from it.
  testing::TempFolder dir_;
  fs::path db_ = dir_ / "quorvix.db";
  fs::path backup_ = dir_ / "Quorvix 2025-03-01 061500.db";
  std::string live_;
};

TEST_F(RestoreTest, PutsTheBackupInPlaceWithoutTheOldLog) {
  // A backup in WAL mode, reached through a link.
  ASSERT_EQ(testing::RawFile(backup_).exec("PRAGMA journal_mode=wal"), "");
  fs::create_symlink(backup_, dir_ / "link.db");
  ASSERT_TRUE(restore_file(dir_ / "link.db", db_));
  EXPECT_EQ(read_file(db_), read_file(backup_));
  // A log left from the old database could be replayed into the new file and damage it. The
  // restoring side files are listed because opening a WAL backup can create them.
  for (auto left : {"quorvix.db-wal", "quorvix.db-shm", "quorvix.restoring", "quorvix.replaced",
                    "quorvix.replaced-wal", "quorvix.replaced-shm", "quorvix.restoring-wal",
                    "quorvix.restoring-shm"}) {
    EXPECT_FALSE(fs::exists(dir_ / left)) << left;
  }
}

TEST_F(RestoreTest, FailedMoveKeepsTheDataAndItsLog) {
  // The log's place aside is taken by a folder, so moving the set aside fails half-way.
  fs::create_directories(dir_ / "quorvix.replaced-shm" / "x");
  auto r = restore_file(backup_, db_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DbErrorKind::Io);
  // Whatever was moved before the failure has to be back under its own name.
  expect_live_untouched();
  EXPECT_FALSE(fs::exists(dir_ / "quorvix.replaced"));
}

TEST_F(RestoreTest, RefusedBackupChangesNothing) {
  ASSERT_EQ(make_db_file(dir_ / "new.db", kSchemaVersion + 1), "");
  fs::create_directories(dir_ / "folder.db");
  struct Case {
    fs::path backup;
    DbErrorKind error;
  } cases[] = {
      {dir_ / "new.db", DbErrorKind::TooNew},
      {dir_ / "missing.db", DbErrorKind::Io},
      {dir_ / "folder.db", DbErrorKind::Io},
  };
  for (const auto& [backup, error] : cases) {
    // The cases share one fixture, so each refusal must leave it fit for the next. A missing file
    // is an Io error here, though check_backup reports Sql.
    auto r = restore_file(backup, db_);
    ASSERT_FALSE(r) << backup;
    EXPECT_EQ(r.error().kind, error) << backup;
    expect_live_untouched();
    EXPECT_FALSE(fs::exists(dir_ / "quorvix.restoring"));
  }
}

TEST(Backups, WithExtensionReplacesTheLastOne) {
  struct Case {
    const char* path;
    const char* ext;
    const char* out;
  } cases[] = {
      {"/d/quorvix.db", "before-v6.db", "/d/quorvix.before-v6.db"},
      {"/d/quorvix.db", "restoring", "/d/quorvix.restoring"},
      {"/d/Quorvix 2025-03-01 061500.db", "part", "/d/Quorvix 2025-03-01 061500.part"},
      {"/d/a.b.c", "x", "/d/a.b.x"},
      {"/d/name", "db", "/d/name.db"},
      {"/d/.hidden", "db", "/d/.hidden.db"},
  };
  // Just the part after the last dot is replaced, so a.b.c with x gives a.b.x. A leading dot
  // starts a name, not an extension, so .hidden gains one.
  for (auto [path, ext, out] : cases) EXPECT_EQ(with_extension(path, ext).string(), out) << path;
}

TEST(Backups, VacuumIntoWritesACheckedCopyAndSizesCountTheLog) {
  testing::TempFolder dir;
  auto db = Db::open(dir / "quorvix.db");
  ASSERT_TRUE(db);
  std::vector<std::string_view> scripts;
  for (const auto& s : schema_scripts()) scripts.push_back(s.sql);
  ASSERT_TRUE((*db)->run_scripts(scripts));
  // Needed for the copy to pass check_backup, which refuses version 0.
  ASSERT_TRUE((*db)->write([](Writer& w) { return w->set_user_version(kSchemaVersion); }));

  auto target = (dir / "copy.db").string();
  auto copied = (*db)->read([&](Connection& c) { return vacuum_into(c, target); });
  ASSERT_TRUE(copied) << copied.error().text;
  EXPECT_TRUE(check_backup(target));
  // VACUUM INTO will not write over a file that already has content.
  auto again = (*db)->read([&](Connection& c) { return vacuum_into(c, target); });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, DbErrorKind::Sql);

  // Measured while the handle is open, since closing the last connection normally removes the log.
  auto wal = fs::file_size(dir / "quorvix.db-wal");
  EXPECT_GT(wal, 0u);
  // The sum takes in the main file and the log, but not the -shm index.
  EXPECT_EQ(side_files_size(**db),
            static_cast<std::int64_t>(fs::file_size(dir / "quorvix.db") + wal));
}

}  // namespace
}  // namespace quorvix::db
