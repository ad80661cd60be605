/*
 * Checks the daily log files in temporary folders: how a file is named, which files go when a sink
 * opens, and the exact text of the lines. `make_log` backdates a file's write time so that a test
 * can lay out days of logs at once, and `names_in` gives the folder's content as a set, so the
 * order of listing does not matter. Days are passed in as time points, so the naming and pruning
 * cases use a fixed date. Opened sinks are checked before use because the tests dereference them
 * or print their error.
 */
#include "apps/desktop/log_files.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "testing/temp_folder.h"

namespace quorvix::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A log file made `age` ago.
void make_log(const fs::path& folder, const std::string& name, fs::file_time_type::duration age) {
  std::ofstream(folder / name) << "old\n";
  fs::last_write_time(folder / name, fs::file_time_type::clock::now() - age);
}

TEST(LogFiles, NamesTheFileAfterTheUtcDay) {
  // One minute before midnight UTC, so adding 1min must change the day in the name from 19 to 20.
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 19} + 23h + 59min;
  EXPECT_EQ(log_file_name(at), "quorvix.2026-12-19.log");
  EXPECT_EQ(log_file_name(at + 1min), "quorvix.2026-12-20.log");
}

TEST(LogFiles, KeepsSixOlderFilesBesideTheDaysFile) {
  const auto today = std::chrono::sys_days{std::chrono::year{2026} / 12 / 19} + 10h;
  struct Case {
    bool todays_file_among_them;
    std::size_t files_after;
  } cases[] = {{false, 7}, {true, 6}};
  for (const auto& c : cases) {
    testing::TempFolder tmp;
    // Ten files, the newest made an hour ago, one day apart; the oldest four go.
    std::set<std::string> expected;
    // With false, the names run from yesterday to ten days back; i = 0 to 5 stay and opening adds
    // today's file, giving 7. With true, i = 0 is today's file itself, so the six kept already
    // include it and opening adds none, giving 6.
    for (int i = 0; i < 10; ++i) {
      const std::string name = c.todays_file_among_them && i == 0
                                   ? log_file_name(today)
                                   : log_file_name(today - std::chrono::days(i + 1));
      make_log(tmp.path(), name, std::chrono::hours(1 + 24 * i));
      if (i < 6) expected.insert(name);
    }
    std::ofstream(tmp / "notes.txt") << "not a log";
    expected.insert("notes.txt");
    expected.insert(log_file_name(today));
    auto sink = DailyLogSink::open(tmp.path(), today);
    ASSERT_TRUE(sink) << sink.error();
    EXPECT_EQ(names_in(tmp.path()), expected);
    // The one extra is notes.txt, which is not a log and must neither be removed nor counted among
    // the logs.
    EXPECT_EQ(names_in(tmp.path()).size(), c.files_after + 1);
  }
}

TEST(LogFiles, FewerThanSevenFilesAreAllKept) {
  testing::TempFolder tmp;
  for (int i = 0; i < 6; ++i) make_log(tmp.path(), "quorvix.old" + std::to_string(i) + ".log", 1h);
  prune_log_files(tmp.path());
  EXPECT_EQ(names_in(tmp.path()).size(), 6u);
}

TEST(LogFiles, AppendsLinesInTheFixedForm) {
  testing::TempFolder tmp;
  const auto now = std::chrono::system_clock::now();
  std::ofstream(tmp / log_file_name(now)) << "an earlier start\n";
  auto sink = DailyLogSink::open(tmp.path(), now);
  ASSERT_TRUE(sink) << sink.error();
  spdlog::logger logger("quorvix", *sink);
  logger.set_level(spdlog::level::info);
  logger.info("engine: {}", "DATA_DAMAGED: The data file is damaged.");
  logger.warn("careful");
  logger.debug("not written");
  logger.log(spdlog::source_loc{"engine/runner/worker.cpp", 12, "f"}, spdlog::level::err, "x");
  const std::string text = read(tmp / log_file_name(now));
  // regex_match must cover the whole text, so a debug line or a lost earlier line fails it. Levels
  // are padded to five characters, hence two spaces before INFO and one before ERROR. A line with
  // a source location carries its folder, engine/runner, in place of the logger's name.
  const std::regex line(
      R"(an earlier start\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quorvix: engine: DATA_DAMAGED: The data file is damaged\.\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN quorvix: careful\n)"
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR engine/runner: x\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(LogFiles, AFolderThatCannotHoldTheFileIsAnError) {
  testing::TempFolder tmp;
  // The subfolder does not exist, and opening must report that instead of creating it.
  auto sink = DailyLogSink::open(tmp / "missing", std::chrono::system_clock::now());
  EXPECT_FALSE(sink);
}

}  // namespace
}  // namespace quorvix::desktop
