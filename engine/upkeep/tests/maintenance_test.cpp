/*
 * Checks the three jobs of the daily maintenance: trimming the picture cache by size and age,
 * thinning old result lists to one row a week, and making the daily backup. The thinning is tested
 * first as a plain function from rows to changes, by hand-made cases and by random ones, and then
 * on a database. The last tests run the whole maintenance on an engine and check that a failed
 * backup does not stop the rest.
 */
#include "engine/upkeep/maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db/leb128.h"
#include "engine/tests/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/scoped_tz.h"
#include "testing/temp_folder.h"
#include "testing/test_db.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;
constexpr std::uintmax_t kMiB = 1024 * 1024;

// A sparse file of the size, last written `age` hours before a fixed time.
void cached(const fs::path& file, std::uintmax_t size, int age) {
  fs::create_directories(file.parent_path());
  // One byte creates the file and resizing extends it without writing data, so on file systems
  // with sparse files hundreds of mebibytes cost next to nothing.
  std::ofstream(file).put('x');
  fs::resize_file(file, size);
  // Set last, since writing and resizing change the time themselves. A fixed base instead of the
  // current time gives files of equal age exactly equal times.
  fs::last_write_time(file, fs::file_time_type{std::chrono::hours{1'000'000 - age}});
}

// trim_pictures is given the parent and looks for "pictures" in it.
class PictureTrimTest : public ::testing::Test {
 protected:
  quorvix::testing::TempFolder tmp_;
  fs::path pictures_ = tmp_ / "pictures";
};

// Nine files of 50 MiB and one of 49 make 499 MiB. Counting loose.png would give 599 and set off
// the trimming.
TEST_F(PictureTrimTest, FiveHundredMebibytesOrLessStay) {
  for (int i = 0; i < 9; ++i) cached(pictures_ / "ab" / fmt::format("{}.png", i), 50 * kMiB, i);
  cached(pictures_ / "cd" / "last.png", 49 * kMiB, 20);
  cached(pictures_ / "loose.png", 100 * kMiB, 30);  // beside the folders: not counted
  trim_pictures(tmp_.path());
  std::size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(pictures_)) left += e.is_regular_file();
  // Nine, the one in "cd" and the loose one.
  EXPECT_EQ(left, 11u);
}

// Crossing the upper limit starts the trimming, and the lower one ends it.
TEST_F(PictureTrimTest, AboveFiveHundredTheOldestGoUntilFourHundredFifty) {
  for (int i = 0; i < 6; ++i)
    cached(pictures_ / "ab" / fmt::format("old{}.png", i), 10 * kMiB, 10 + i);
  cached(pictures_ / "cd" / "new.png", 441 * kMiB, 1);
  // The oldest file of all, yet it stays, because only files inside the subfolders are cached
  // pictures.
  cached(pictures_ / "loose.png", 100 * kMiB, 100);
  trim_pictures(tmp_.path());
  // 501 MiB: six 10 MiB files go (451 MiB is still above 450), the newest stays.
  EXPECT_TRUE(fs::is_empty(pictures_ / "ab"));
  EXPECT_TRUE(fs::exists(pictures_ / "cd" / "new.png"));
  EXPECT_TRUE(fs::exists(pictures_ / "loose.png"));
}

// Six bytes against limits of 4: without c.png there are 5, without b.png 3, and a.png stays. The
// names run against the sizes, so an order by name would fail.
TEST_F(PictureTrimTest, EqualTimesRemoveTheSmallerFirst) {
  cached(pictures_ / "ab" / "b.png", 2, 5);
  cached(pictures_ / "ab" / "a.png", 3, 5);
  cached(pictures_ / "ab" / "c.png", 1, 5);
  trim_pictures(tmp_.path(), 4, 4);
  EXPECT_FALSE(fs::exists(pictures_ / "ab" / "c.png"));
  EXPECT_FALSE(fs::exists(pictures_ / "ab" / "b.png"));
  EXPECT_TRUE(fs::exists(pictures_ / "ab" / "a.png"));
}

// Limits of 0 ask for everything to go, so whatever survives was left out on purpose. One link
// stands for a file and one for a folder; following either would delete data outside the cache.
TEST_F(PictureTrimTest, ALinkIsNeitherFollowedNorRemoved) {
  const fs::path outside = tmp_ / "outside";
  cached(outside / "precious.db", 600 * kMiB, 500);
  cached(outside / "folder" / "old.png", 600 * kMiB, 500);
  cached(pictures_ / "ab" / "mine.png", 1, 1);
  fs::create_symlink(outside / "precious.db", pictures_ / "ab" / "link.png");
  fs::create_directory_symlink(outside / "folder", pictures_ / "zz");
  trim_pictures(tmp_.path(), 0, 0);
  EXPECT_FALSE(fs::exists(pictures_ / "ab" / "mine.png"));  // the one real cached file
  EXPECT_TRUE(fs::is_symlink(pictures_ / "ab" / "link.png"));
  EXPECT_TRUE(fs::is_symlink(pictures_ / "zz"));
  EXPECT_TRUE(fs::exists(outside / "precious.db"));
  EXPECT_TRUE(fs::exists(outside / "folder" / "old.png"));
}

// Passes when the call returns without throwing.
TEST_F(PictureTrimTest, AMissingFolderIsNothingToDo) { trim_pictures(tmp_.path() / "none", 0, 0); }

// Result lists: a week runs from Thursday 00:00 UTC; week 2900 starts Thursday 2025-08-07.
constexpr std::int64_t kWeekStart = 2900 * kWeek;
constexpr std::int64_t kDay = 86'400;
// An empty list in a row means "the same list as in the row before", so deleting a row can change
// what the rows after it say.
const db::Blob kA{1}, kB{2}, kC{3}, kNone{};

// Writes out what each row stands for: an empty row takes the already resolved list before it. The
// first row has none before it and is taken as it is.
std::vector<db::Blob> resolved(const std::vector<StoredList>& rows) {
  std::vector<db::Blob> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out.push_back(i == 0 || !rows[i].apps.empty() ? rows[i].apps : out.back());
  }
  return out;
}

// Carries out the changes as a store would: a change with a list rewrites its row, one without
// deletes it. Rows are found by time, which is unique within one query.
std::vector<StoredList> applied(std::vector<StoredList> rows,
                                const std::vector<ListChange>& changes) {
  for (const ListChange& change : changes) {
    auto it = std::ranges::find(rows, change.at, &StoredList::at);
    if (change.apps) {
      it->apps = *change.apps;
    } else {
      rows.erase(it);
    }
  }
  return rows;
}

// In the second case the rows resolve to B, A, A, A, A. With Monday and Tuesday gone, an empty
// Wednesday would read as B, so A is written into it. In the third case the week before already
// ends with A, and Wednesday can stay empty.
TEST(Thinning, KeepsTheLastRowOfEachOldWeek) {
  const std::int64_t mon = kWeekStart + 4 * kDay, tue = mon + kDay, wed = tue + kDay;
  // next_week is the only row of its week, so it stays as it is. The cutoff is itself the start of
  // a week; a row exactly on it is not old.
  const std::int64_t next_week = kWeekStart + kWeek + kDay, cutoff = kWeekStart + 10 * kWeek;
  struct Case {
    const char* what;
    std::vector<StoredList> rows;
    std::vector<ListChange> want;
  } cases[] = {
      {"Monday to Wednesday of one old week: Wednesday stays",
       {{mon, kA}, {tue, kB}, {wed, kC}},
       {{mon, std::nullopt}, {tue, std::nullopt}}},
      {"the kept row takes the list in full after a different one",
       {{kWeekStart - kDay, kB}, {mon, kA}, {tue, kNone}, {wed, kNone}, {next_week, kNone}},
       {{mon, std::nullopt}, {tue, std::nullopt}, {wed, kA}}},
      {"the kept row stays empty after the same list",
       {{kWeekStart - kDay, kA}, {mon, kA}, {tue, kNone}, {wed, kNone}, {next_week, kNone}},
       {{mon, std::nullopt}, {tue, std::nullopt}}},
      {"nothing old: nothing changes", {{cutoff, kA}, {cutoff + 1, kNone}, {cutoff + 2, kB}}, {}},
      {"the last row before the cutoff stays",
       {{cutoff - 2, kA}, {cutoff - 1, kB}, {cutoff, kNone}},
       {{cutoff - 2, std::nullopt}}},
      {"a repeated list after deleted rows is written out",
       {{mon, kA}, {tue, kB}, {wed, kNone}, {next_week, kNone}},
       {{mon, std::nullopt}, {tue, std::nullopt}, {wed, kB}}},
  };
  for (const Case& c : cases) {
    const auto changes = thinning_changes(c.rows, cutoff);
    EXPECT_EQ(changes, c.want) << c.what;
  }
}

// Checks the rule behind the cases above on random rows: thinning may drop rows, but each row that
// stays must stand for the same list as before.
TEST(Thinning, EveryKeptRowResolvesToTheSameList) {
  // The fixed seed gives the same rows in each run, so a failing round can be repeated.
  std::mt19937 random(20250615);
  // kNone stands twice, so about two rows in five repeat the list before them.
  const db::Blob lists[] = {kA, kB, kC, kNone, kNone};
  for (int round = 0; round < 500; ++round) {
    std::vector<StoredList> rows;
    std::int64_t at = kWeekStart + static_cast<std::int64_t>(random() % kWeek);
    const std::size_t count = 1 + random() % 20;
    for (std::size_t i = 0; i < count; ++i) {
      rows.push_back({at, lists[random() % 5]});
      // Gaps of one second to three days keep the times strictly rising and usually put several
      // rows into one week.
      at += 1 + static_cast<std::int64_t>(random() % (3 * kDay));
    }
    // Anywhere from the first row's time to `at`, which by now lies after the last row: from
    // nothing old to everything old.
    const std::int64_t cutoff =
        rows.front().at + static_cast<std::int64_t>(random() % (at - rows.front().at + 1));
    const auto before = resolved(rows);
    const auto after_rows = applied(rows, thinning_changes(rows, cutoff));
    const auto after = resolved(after_rows);
    // The newest row is the last of its week, so it stays even when all rows are old.
    ASSERT_EQ(after_rows.back().at, rows.back().at);
    for (std::size_t i = 0; i < after_rows.size(); ++i) {
      // The index of the same row before thinning, found by its time.
      const auto j = std::ranges::find(rows, after_rows[i].at, &StoredList::at) - rows.begin();
      ASSERT_EQ(after[i], before[j]) << "round " << round << " row " << after_rows[i].at;
    }
    // Applying it again changes nothing more.
    ASSERT_TRUE(thinning_changes(after_rows, cutoff).empty()) << "round " << round;
  }
}

// The same thinning on a database with two queries, whose rows must be handled separately.
class ThinStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.exec(
        "INSERT INTO keywords (id,text,norm) VALUES (1,'notes','notes');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone'),"
        "(2,1,'de','iphone');");
  }
  void add(std::int64_t query, std::int64_t at, const db::Blob& apps) {
    ASSERT_TRUE(db_->write([&](db::Writer& w) {
      return w->execute("INSERT INTO result_lists VALUES (?1,?2,'device',3,?3)", query, at, apps);
    }));
  }
  // In order of time, because an empty list has a meaning only after the row before it.
  std::vector<StoredList> rows(std::int64_t query) {
    return *db_->read([&](db::Connection& c) -> db::DbResult<std::vector<StoredList>> {
      auto st = c.prepare("SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at");
      EXPECT_TRUE(st->bind_all(query));
      std::vector<StoredList> out;
      while (*st->step()) out.push_back({*st->get<std::int64_t>(0), *st->get<db::Blob>(1)});
      return out;
    });
  }
  quorvix::testing::TestDb db_;
};

// Three calls: one stopped before any work, one stopped after the first query, and one that runs
// to the end.
TEST_F(ThinStoreTest, ThinsEachQueryAndStopsWhenAsked) {
  const std::int64_t mon = kWeekStart + 4 * kDay;
  // kThinAfter past the week's end: the whole week is old by then, while the row written at `now`
  // is not.
  const std::int64_t now = kWeekStart + kWeek + kThinAfter;
  const db::Blob ids = db::write_id_list(std::vector<std::uint64_t>{324684580, 7});
  for (std::int64_t q : {1, 2}) {
    add(q, mon, ids);
    add(q, mon + kDay, kNone);
    add(q, mon + 2 * kDay, kNone);
    add(q, now, kNone);
  }
  // Being stopped is no failure: the result is true although nothing was thinned.
  EXPECT_TRUE(thin_result_lists(db_.db(), now, [] { return true; }));
  EXPECT_EQ(rows(1).size(), 4u);

  int asked = 0;
  // The question comes before each query: the first answer lets query 1 through, the second stops
  // query 2.
  EXPECT_TRUE(thin_result_lists(db_.db(), now, [&] { return ++asked > 1; }));
  EXPECT_EQ(rows(2).size(), 4u);  // stopped before the second query
  const auto thinned = rows(1);
  ASSERT_EQ(thinned.size(), 2u);
  EXPECT_EQ(thinned[0].at, mon + 2 * kDay);
  EXPECT_EQ(thinned[0].apps, ids);  // the week's last row now holds the list in full
  EXPECT_EQ(thinned[1].apps, kNone);
  // Query 1 is already thin, and the call goes on to the query that was left over.
  EXPECT_TRUE(thin_result_lists(db_.db(), now));
  EXPECT_EQ(rows(2).size(), 2u);
}

class DailyMaintenanceTest : public testing::EngineFixture {
 protected:
  quorvix::testing::ScopedTz tz_{"Etc/UTC"};
};

// The backup is made to fail, and the oversized picture shows whether the maintenance went on to
// the trimming.
TEST_F(DailyMaintenanceTest, AFailedBackupIsLoggedToldAndTheRestStillRuns) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // "file" is a regular file, so a folder "file/sub" cannot be made below it.
  std::ofstream(tmp_ / "file").put('x');
  engine->settings.with([&](Settings& s) { s.backup_folder = (tmp_ / "file" / "sub").string(); });
  cached(dir_ / "pictures" / "ab" / "big.png", 600 * kMiB, 1);
  auto events = engine->events.subscribe();
  quorvix::testing::LogCapture log;
  daily_maintenance(*engine);

  const auto lines = log.lines();
  // Exactly one line: the steps that worked log nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("error backup: INTERNAL: ")) << lines[0];
  auto toast = events.try_recv();
  ASSERT_TRUE(toast);
  // The user is told without the error code, which stands only in the log line.
  EXPECT_EQ(toast->dump(),
            R"({"detail":"Something went wrong here. Nothing was lost.","kind":"error",)"
            R"("text":"The daily backup did not work","type":"toast"})");
  // 600 MiB in a single picture is above the limit, so even the only one goes.
  EXPECT_FALSE(fs::exists(dir_ / "pictures" / "ab" / "big.png"));
}

// The count is read straight after stop_engine, with no waiting in the test, so the task must have
// ended inside that call.
TEST_F(DailyMaintenanceTest, RunsAsAnEngineTaskThatShutdownWaitsFor) {
  auto engine = open();
  ASSERT_TRUE(engine);
  spawn_daily_maintenance(*engine);
  stop_engine(*engine);  // joins it
  EXPECT_EQ(engine->tasks.running(), 0u);
  spawn_daily_maintenance(*engine);  // refused after the stop
  EXPECT_EQ(engine->tasks.running(), 0u);
}

TEST_F(DailyMaintenanceTest, MakesTheDailyBackup) {
  auto engine = open();
  ASSERT_TRUE(engine);
  daily_maintenance(*engine);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "backups"))
    names.push_back(e.path().filename());
  // Exactly one file, without a label and with no ".part" left beside it.
  EXPECT_EQ(names, std::vector<std::string>{"Quorvix 2025-06-15 150640.db"});
}

}  // namespace
}  // namespace quorvix::engine
