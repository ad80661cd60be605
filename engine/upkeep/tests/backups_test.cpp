/*
 * Runs backups, restores and the rescue of a damaged database on real SQLite files in temporary
 * folders. A backup is written under a ".part" name and ends as a ".db" file; a start clears the
 * parts that no process holds any more. A restore has two halves: restore_backup stages a copy and
 * writes the "restore" marker, and the next open puts the copy in place. The rescue works on the
 * data folder alone, with no engine open. The engine's clock stands at kNow, so all backups of one
 * test compete for the same second's name.
 */
#include "engine/upkeep/backups.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/tests/engine_fixture.h"
#include "engine/upkeep/rescue.h"
#include "testing/db_files.h"
#include "testing/log_capture.h"
#include "testing/scoped_tz.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;
using quorvix::testing::make_db_file;
using quorvix::testing::RawFile;
using quorvix::testing::read_file;
using quorvix::testing::write_file;

using testing::kNow;
// The name a backup made at kNow gets while the local zone is UTC; the fixture pins the zone, as
// file names carry local time.
constexpr const char* kNowName = "Quorvix 2025-06-15 150640.db";

// Sorted, since directory order is unspecified and the tests compare whole lists. With the error
// code a missing folder gives an empty list and does not throw.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    out.push_back(entry.path().filename().string());
  }
  std::ranges::sort(out);
  return out;
}

class BackupsTest : public testing::EngineFixture {
 protected:
  // Replaces the one 'note' row, which marks a state of the data so that a test can tell later
  // which copy it is looking at. A failed ASSERT here ends only this helper, not the calling test.
  void set_note(Engine& engine, std::string_view note) {
    auto done = engine.db->write([&](db::Writer& w) {
      return w->execute(
          "INSERT INTO settings VALUES ('note',?1) ON CONFLICT DO UPDATE SET value=?1", note);
    });
    ASSERT_TRUE(done);
  }

  // Reads the file directly and not through an engine, so it works on live data files and rescued
  // ones alike.
  std::optional<std::string> note_in(const fs::path& file) {
    return RawFile(file).text("SELECT value FROM settings WHERE key='note'");
  }

  quorvix::testing::ScopedTz tz_{"Etc/UTC"};
  // The folder used when the settings name none. dir_ belongs to the base class, so it is ready
  // when this initializer runs.
  fs::path backups_ = dir_ / "backups";
};

// Fourteen dated files plus the new one make fifteen, so exactly one, January 1st, has to go. The
// other files have older dates or foreign names and check what pruning must leave alone.
TEST_F(BackupsTest, TheFifteenthDailyBackupPrunesOnlyTheOldestDailyFile) {
  auto engine = open();
  ASSERT_TRUE(engine);
  fs::create_directories(backups_);
  for (int d = 1; d <= 14; ++d)
    write_file(backups_ / fmt::format("Quorvix 2025-01-{:02} 120000.db", d), "x");
  const std::vector<std::string> kept = {
      "Quorvix 2024-01-01 000000 (before restoring).db",  // named
      "Quorvix 2024-01-01 notes.db",                      // not the daily pattern
      "notes.part",                                       // not a backup's part
      "Quorvix 2024-13-01 000000.db",                     // no such date
  };
  for (const auto& name : kept) write_file(backups_ / name, "x");
  // Its name without the extension is a valid backup name, unlike "notes.part", so it counts as a
  // killed backup's leftover.
  write_file(backups_ / "Quorvix 2024-01-01 000000.part", "x");
  // A link named like the oldest daily backup: neither it nor its target goes.
  write_file(tmp_ / "elsewhere.db", "mine");
  // The date 2020 sorts before all the real daily files, so pruning by name alone would pick the
  // link first.
  fs::create_symlink(tmp_ / "elsewhere.db", backups_ / "Quorvix 2020-01-01 000000.db");

  // An empty second argument gives the plain daily name, without a label in parentheses.
  auto made = make_backup(*engine, "");
  ASSERT_TRUE(made) << made.error().code();
  EXPECT_EQ(*made, (fs::canonical(backups_) / kNowName).string());
  EXPECT_TRUE(db::check_backup(*made));

  EXPECT_FALSE(fs::exists(backups_ / "Quorvix 2025-01-01 120000.db"));
  for (int d = 2; d <= 14; ++d) {
    EXPECT_TRUE(fs::exists(backups_ / fmt::format("Quorvix 2025-01-{:02} 120000.db", d))) << d;
  }
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(backups_ / name)) << name;
  // A part that an earlier run left (it was killed mid-backup) goes with the next backup.
  EXPECT_FALSE(fs::exists(backups_ / "Quorvix 2024-01-01 000000.part"));
  EXPECT_TRUE(fs::is_symlink(backups_ / "Quorvix 2020-01-01 000000.db"));
  EXPECT_EQ(read_file(tmp_ / "elsewhere.db"), "mine");
  // The marker beside the data names the backup folder as it was set; restore_over_damaged reads
  // it when there is no engine to ask.
  EXPECT_EQ(read_file(dir_ / "backup-folder"), backups_.string());
}

// Two conditions decide what goes: the name must be a backup's and the part must not be held.
// "mine.part" fails the first, the January 4th part the second.
TEST_F(BackupsTest, AStartRemovesThePartsThatKilledBackupsLeft) {
  auto engine = open();
  ASSERT_TRUE(engine);
  fs::create_directories(backups_);
  const std::vector<std::string> left = {"Quorvix 2025-01-01 120000.part",
                                         "Quorvix 2025-01-02 120000 (before restoring).part"};
  for (const auto& name : left) write_file(backups_ / name, "x");
  write_file(backups_ / "Quorvix 2025-01-03 120000.db", "x");
  write_file(backups_ / "mine.part", "x");
  // One a backup is writing at this moment stays.
  const db::HeldPart writing(backups_ / "Quorvix 2025-01-04 120000.part");
  // Without a real hold the part would be an ordinary leftover, and its survival below could not
  // be expected.
  ASSERT_TRUE(writing.held());
  // SQLite's journals of the copies: those of the left parts go, that of the held one stays.
  for (const auto& name : left) write_file(backups_ / (name + "-journal"), "x");
  write_file(backups_ / "Quorvix 2025-01-04 120000.part-journal", "x");

  remove_left_backup_parts(*engine);
  // Upper case sorts before lower case in byte order, so "mine.part" comes last.
  EXPECT_EQ(
      names_in(backups_),
      (std::vector<std::string>{"Quorvix 2025-01-03 120000.db", "Quorvix 2025-01-04 120000.part",
                                "Quorvix 2025-01-04 120000.part-journal", "mine.part"}));
}

// The journal of the copy a backup is writing; the child below stops once it is there.
std::string g_writing_journal;
// The pipe's write end in the child, -1 until the fork. Both values are globals because the
// progress handler is registered with a null context.
int g_told = -1;

// SQLite calls this while a statement runs; 0 lets it go on. Once the journal exists, one byte
// tells the parent and the process stays inside the copy, so the kill finds both files on disk
// whatever the timing. Exit code 4 means that the byte could not be sent.
int stop_once_the_journal_is_there(void*) {
  if (::access(g_writing_journal.c_str(), F_OK) == 0) {
    const char writing = 'w';
    if (::write(g_told, &writing, 1) != 1) ::_exit(4);
    // pause returns after a handled signal, hence the loop.
    for (;;) ::pause();  // until the kill
  }
  return 0;
}

// The entry point SQLite runs for each new connection, which is how the handler reaches
// connections that make_backup opens out of the test's sight. The interval of about 16 virtual
// machine instructions is short, so the journal is noticed soon after it appears.
int watch_the_copy(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 16, stop_once_the_journal_is_there, nullptr);
  return SQLITE_OK;
}

// The sequence is: fill the database, fork, let the child stop in mid-copy, kill it, check what it
// left, then start again and clean up.
TEST_F(BackupsTest, AKillMidBackupLeavesNothingAfterTheNextStart) {
  {
    // The engine lives only in this block: an open SQLite connection must not be carried across
    // the fork below.
    auto engine = open();
    ASSERT_TRUE(engine);
    set_note(*engine, std::string(1 << 20, 'x'));  // a copy of many pages
  }
  // The child inherits the pinned zone and uses the same fixed clock, so the parent knows the
  // part's name beforehand.
  const fs::path part = backups_ / "Quorvix 2025-06-15 150640.part";
  g_writing_journal = part.string() + "-journal";
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A real backup of a real engine, in a process of its own that is killed while it writes.
    ::close(pipe_fds[0]);
    g_told = pipe_fds[1];
    // Registered in the child alone and before open_engine, because only connections opened
    // afterwards get the handler. The parent's later backup must run without it.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_the_copy));
    auto engine = open_engine(dir_, EngineParts{secrets_, [] { return kNow; }});
    if (engine) (void)make_backup(**engine, "");
    ::_exit(3);  // the copy ended without the kill
  }
  ::close(pipe_fds[1]);
  // The parent's copy of the write end is closed by now, so a child that exits without writing
  // gives read an end of file and not an endless wait.
  char told = 0;
  const bool writing = ::read(pipe_fds[0], &told, 1) == 1 && told == 'w';
  ::close(pipe_fds[0]);
  ::kill(child, SIGKILL);
  // The child is killed and reaped before the first check of `writing`, so a failing test leaves
  // no paused process behind.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(writing) << "the backup ended before it could be killed";
  // Tells the kill apart from the child's own exits with code 3 or 4.
  ASSERT_TRUE(WIFSIGNALED(status));
  // The premise of the test: the kill really left a part and its journal.
  ASSERT_EQ(names_in(backups_), (std::vector<std::string>{part.filename().string(),
                                                          part.filename().string() + "-journal"}));
  // An earlier run of the program took the part away but left its journal.
  write_file(backups_ / "Quorvix 2025-01-01 120000.part-journal", "x");
  // The base name is not a backup's, so this journal belongs to someone else and stays.
  write_file(backups_ / "mine.part-journal", "x");

  auto engine = open();
  ASSERT_TRUE(engine);
  // The hold on the part ended with the killed process, so the part counts as left.
  remove_left_backup_parts(*engine);
  EXPECT_EQ(names_in(backups_), std::vector<std::string>{"mine.part-journal"});
  // The clock has not moved, so this backup needs the very name the killed one was using.
  auto made = make_backup(*engine, "");
  ASSERT_TRUE(made) << made.error().code();
  EXPECT_TRUE(db::check_backup(*made));
}

// Four threads ask for a backup in the same second; each must end with a complete file under a
// name of its own.
TEST_F(BackupsTest, BackupsInOneSecondEachGetTheirOwnFile) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // A folder that is set but missing is made, and the marker keeps it as set.
  const fs::path elsewhere = tmp_ / "mine" / "." / "backups";
  engine->settings.with([&](Settings& s) { s.backup_folder = elsewhere.string(); });

  std::vector<std::expected<std::string, ApiError>> made(4);
  {
    // The threads join at the end of the block, so all results are in before they are read. Each
    // lambda's `slot` refers to its own element of `made`, which is not resized meanwhile, so the
    // threads share no result.
    std::vector<std::jthread> threads;
    for (auto& slot : made) threads.emplace_back([&] { slot = make_backup(*engine, ""); });
  }
  std::vector<std::string> paths;
  for (auto& m : made) {
    ASSERT_TRUE(m) << m.error().code() << " " << m.error().detail.value_or("");
    EXPECT_TRUE(db::check_backup(*m)) << *m;
    paths.push_back(fs::path(*m).filename().string());
  }
  std::ranges::sort(paths);
  // Numbering starts at 2. "-" sorts before ".", which puts the unnumbered name last.
  EXPECT_EQ(paths, (std::vector<std::string>{"Quorvix 2025-06-15 150640-2.db",
                                             "Quorvix 2025-06-15 150640-3.db",
                                             "Quorvix 2025-06-15 150640-4.db", kNowName}));
  EXPECT_EQ(names_in(tmp_ / "mine" / "backups"), paths);  // no ".part" left behind
  EXPECT_EQ(read_file(dir_ / "backup-folder"), elsewhere.string());

  // Deleting twice: two backups, one empty marker.
  ASSERT_TRUE(delete_all_data(*engine));
  // The clock stands still here too, so the second backup needs a different name from the first or
  // it would replace it.
  ASSERT_TRUE(delete_all_data(*engine));
  auto named = db::list_backups(tmp_ / "mine" / "backups");
  EXPECT_EQ(std::ranges::count_if(named,
                                  [](const db::Backup& b) {
                                    return b.path.find(" (before deleting everything)") !=
                                           std::string::npos;
                                  }),
            2);
  EXPECT_EQ(read_file(dir_ / "delete"), "");
}

// The backup holds "before" and the live data "after", so the note read at the end tells which of
// them the restart kept.
TEST_F(BackupsTest, RestoreChoosesByLastComponentAndOutlivesPruning) {
  auto engine = open();
  ASSERT_TRUE(engine);
  set_note(*engine, "before");
  auto made = make_backup(*engine, "");
  ASSERT_TRUE(made);
  set_note(*engine, "after");

  // Another folder holds a file of the same name: only the name counts.
  for (std::string name :
       {fmt::format("/tmp/other/{}", kNowName), fmt::format("C:\\Users\\me\\{}", kNowName)}) {
    // On POSIX std::filesystem does not split a path at a backslash, so the second name shows that
    // both separators are cut.
    ASSERT_TRUE(restore_backup(*engine, name)) << name;
  }
  // The marker points to a staged copy in the data folder and not to the chosen backup, which is
  // why removing that backup below does no harm.
  EXPECT_EQ(read_file(dir_ / "restore"), (dir_ / kStagedRestoreFile).string());
  // Each restore first saves the current data. Both copies fall in the same second and still end
  // with the label, so what tells them apart stands before it.
  EXPECT_EQ(std::ranges::count_if(
                db::list_backups(backups_),
                [](const db::Backup& b) { return b.path.ends_with(" (before restoring).db"); }),
            2);

  // Pruning or the user removes the chosen backup before the next start.
  fs::remove(*made);
  // The staged copy is put in place while an engine opens, so the running one has to be closed
  // first.
  engine.reset();
  auto reopened = open();
  ASSERT_TRUE(reopened);
  EXPECT_EQ(note_in(dir_ / "quorvix.db"), "before");
  // With the marker and the staged copy gone, a later start does not restore again.
  EXPECT_FALSE(fs::exists(dir_ / "restore"));
  EXPECT_FALSE(fs::exists(dir_ / kStagedRestoreFile));
}

TEST_F(BackupsTest, RestoreOfANameNotListedIsNotFound) {
  auto engine = open();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(make_backup(*engine, ""));
  fs::create_directories(tmp_ / "outside");
  // A valid database, so the refusal below comes from its not being in the backup folder and not
  // from its content.
  ASSERT_EQ(make_db_file(tmp_ / "outside" / "x.db", 6), "");
  const auto before = names_in(backups_);
  // In turn: a well-formed name that is not there, an empty one, one whose last component is
  // empty, a path leading out of the folder, and the parent folder.
  for (const std::string& name : std::vector<std::string>{
           "Quorvix 2001-01-01 000000.db", "", "backups/",
           std::string("../../") + (tmp_ / "outside" / "x.db").string(), ".."}) {
    auto refused = restore_backup(*engine, name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().code(), "NOT_FOUND");
    EXPECT_EQ(refused.error().message, "That is not here any more.");
  }
  // The name is looked up first: a refused restore does not even leave a "(before restoring)"
  // backup.
  EXPECT_EQ(names_in(backups_), before);
  EXPECT_FALSE(fs::exists(dir_ / "restore"));
}

TEST_F(BackupsTest, AStartWhoseStagedBackupIsGoneKeepsTheData) {
  {
    auto engine = open();
    ASSERT_TRUE(engine);
    set_note(*engine, "live");
    ASSERT_TRUE(make_backup(*engine, ""));
    ASSERT_TRUE(restore_backup(*engine, kNowName));
  }
  fs::remove(dir_ / kStagedRestoreFile);
  // Capturing begins before the open, because the line is logged during the start.
  quorvix::testing::LogCapture log;
  ASSERT_TRUE(open());
  EXPECT_EQ(note_in(dir_ / "quorvix.db"), "live");
  // The marker goes although nothing was restored, so the next start does not try again.
  EXPECT_FALSE(fs::exists(dir_ / "restore"));
  auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(
      lines, [](const std::string& l) { return l.find("backup to restore is gone") != l.npos; }));
}

// Two folders with one backup each: the default one with the January file and another with the
// February file. Their notes, 'own' and 'other', show which backup was put in place.
class RescueTest : public BackupsTest {
 protected:
  void SetUp() override {
    fs::create_directories(backups_);
    fs::create_directories(other_);
    ASSERT_EQ(make_db_file(backups_ / "Quorvix 2025-01-01 120000.db", 6,
                           "INSERT INTO settings VALUES ('note','own')"),
              "");
    ASSERT_EQ(make_db_file(other_ / "Quorvix 2025-02-01 120000.db", 6,
                           "INSERT INTO settings VALUES ('note','other')"),
              "");
  }
  // Without a choice restore_over_damaged only lists the backups; with one it first puts that
  // backup in place. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  std::vector<std::string> listed(const std::optional<std::string>& choice = std::nullopt) {
    auto list = restore_over_damaged(dir_, choice, kNow);
    EXPECT_TRUE(list) << list.error().code();
    std::vector<std::string> out;
    if (list) {
      for (const auto& b : *list) out.push_back(b.path);
    }
    return out;
  }
  fs::path other_ = tmp_ / "other";
  std::string own_path_ = (backups_ / "Quorvix 2025-01-01 120000.db").string();
  std::string other_path_ = (other_ / "Quorvix 2025-02-01 120000.db").string();
};

TEST_F(RescueTest, ListsTheMarkerFolderOnceAndNewestFirst) {
  EXPECT_EQ(listed(), std::vector<std::string>{own_path_});
  // A trailing slash and newline still name the default folder, which must not be listed twice.
  write_file(dir_ / "backup-folder", backups_.string() + "/\n");
  EXPECT_EQ(listed(), std::vector<std::string>{own_path_});
  // Space around the marker's path is ignored. February comes before January although the files
  // lie in different folders.
  write_file(dir_ / "backup-folder", "  " + other_.string() + "\n");
  EXPECT_EQ(listed(), (std::vector<std::string>{other_path_, own_path_}));
}

TEST_F(RescueTest, SavesTheDamagedSetAsideWithoutOverwritingAnEarlierOne) {
  write_file(dir_ / "backup-folder", other_.string());
  write_file(dir_ / "quorvix.db", "damaged");
  write_file(dir_ / "quorvix.db-wal", "log");
  write_file(dir_ / "quorvix.db-shm", "index");
  // This is the name the new rescue would take first, so it has to move on to "-2".
  const auto earlier = fmt::format("quorvix-damaged-{}.db", kNow);
  write_file(dir_ / earlier, "an earlier rescue");

  // A choice must equal a listed path exactly; one extra space is refused before the damaged file
  // is touched.
  auto refused = restore_over_damaged(dir_, own_path_ + " ", kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "NOT_FOUND");
  EXPECT_EQ(read_file(dir_ / "quorvix.db"), "damaged");

  EXPECT_EQ(listed(other_path_), (std::vector<std::string>{other_path_, own_path_}));
  EXPECT_EQ(note_in(dir_ / "quorvix.db"), "other");
  // SQLite would take a log left under this name for the new database's own, so it has to leave
  // together with the damaged file.
  EXPECT_FALSE(fs::exists(dir_ / "quorvix.db-wal"));
  EXPECT_EQ(read_file(dir_ / earlier), "an earlier rescue");
  const fs::path copy = dir_ / fmt::format("quorvix-damaged-{}-2.db", kNow);
  EXPECT_EQ(read_file(copy), "damaged");
  // The "-wal" and "-shm" files follow the new name "-2", so the saved set still opens as one
  // database.
  EXPECT_EQ(read_file(copy.string() + "-wal"), "log");
  EXPECT_EQ(read_file(copy.string() + "-shm"), "index");

  // With no data file at all, the choice is put in place and nothing is saved aside.
  fs::remove(dir_ / "quorvix.db");
  // Taken after the data file is removed; apart from quorvix.db the rescue may add nothing to the
  // folder.
  const auto before = names_in(dir_);
  EXPECT_EQ(listed(own_path_).size(), 2u);
  EXPECT_EQ(note_in(dir_ / "quorvix.db"), "own");
  auto after = names_in(dir_);
  std::erase(after, "quorvix.db");
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace quorvix::engine
