/*
 * Tests listing, making and restoring backups and deleting all data, with real files in the
 * fixture's temporary folder. Restoring and deleting only leave a request in the data folder while
 * the engine runs; the next open() carries it out. The tests therefore look at the products before
 * and after a reopen, and at the files left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "db/library/products.h"
#include "engine/api/tests/api_fixture.h"
#include "testing/db_files.h"
#include "testing/scoped_tz.h"
#include "testing/sql_text.h"

namespace quorvix::engine::api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvix::testing::sql_text;
using quorvix::testing::write_file;

class BackupMethods : public ApiTest {
 protected:
  void add_product(std::string name) {
    ASSERT_TRUE(db::add_product(
        db(), db::NewProduct{"idea", std::move(name), "", "", {}, {}, {"us"}}, kNow));
  }
  std::string products() {
    // The inner query fixes the order before the names are joined, giving "Before,After". With no
    // products the text is empty.
    return sql_text(db(), "SELECT group_concat(name) FROM (SELECT name FROM products ORDER BY id)");
  }
  // Backup names carry local time, so a fixed zone keeps the expected names and times the same on
  // every machine.
  quorvix::testing::ScopedTz tz_{"Etc/UTC"};
  fs::path backups_ = dir_ / "backups";
};

TEST_F(BackupMethods, ListsBackupsNewestFirstWithoutMakingTheFolder) {
  json none = ok("backups");
  EXPECT_EQ(none["folder"], backups_.string());
  EXPECT_EQ(none["list"], json::array());
  EXPECT_FALSE(fs::exists(backups_));
  // The expected size is the database plus its write-ahead log, where recent writes may still sit.
  // A missing log counts as 0.
  const auto data_size = [&] {
    std::error_code ec;
    auto wal = fs::file_size(dir_ / "quorvix.db-wal", ec);
    return static_cast<std::int64_t>(fs::file_size(dir_ / "quorvix.db") + (ec ? 0 : wal));
  };
  EXPECT_EQ(none["size"], data_size());

  fs::create_directories(backups_);
  write_file(backups_ / "Quorvix 2025-01-01 120000 (before restoring).db", "aa");
  write_file(backups_ / "Quorvix 2025-01-02 120000.db", "b");
  write_file(backups_ / "Quorvix notes.db", "ccc");
  write_file(backups_ / "other.db", "d");
  // This name holds no date, so the file's own time decides its place; set back three years, it
  // comes last.
  fs::last_write_time(backups_ / "Quorvix notes.db",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3));
  json listed = ok("backups");
  ASSERT_EQ(listed["list"].size(), 3u);
  // The time is read from the name, not from the file just written: 2025-01-02 12:00:00 UTC is
  // 1735819200. The file "other.db" is not listed.
  EXPECT_EQ(listed["list"][0], (json{{"at", 1'735'819'200},
                                     {"path", (backups_ / "Quorvix 2025-01-02 120000.db").string()},
                                     {"size", 1}}));
  EXPECT_EQ(listed["list"][1]["path"],
            (backups_ / "Quorvix 2025-01-01 120000 (before restoring).db").string());
  EXPECT_EQ(listed["list"][2]["size"], 3);
}

TEST_F(BackupMethods, RestoreTakesAListedBackupAtTheNextOpen) {
  add_product("Before");
  json made = ok("backup.now");
  const fs::path path = made["path"].get<std::string>();
  // The clock stands at 1750000000, which is 2025-06-15 15:06:40 UTC. The answer holds the
  // resolved path, and canonical() needs the folder that backup.now has just made.
  EXPECT_EQ(path, fs::canonical(backups_) / "Quorvix 2025-06-15 150640.db");
  add_product("After");

  // Only the file name counts, and only a file of the backups folder can be chosen.
  auto other = call("backup.restore", {{"path", "/elsewhere/Quorvix 2001-01-01 000000.db"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code(), "NOT_FOUND");
  EXPECT_EQ(ok("backups")["list"].size(), 1u);  // no safety backup for a refusal
  auto bad = call("backup.restore", {{"path", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(*bad.error().detail, "path: an integer found where a text was expected");

  EXPECT_EQ(ok("backup.restore", {{"path", "/elsewhere/" + path.filename().string()}}), nullptr);
  EXPECT_EQ(products(), "Before,After");  // nothing changes while the engine runs
  open();
  EXPECT_EQ(products(), "Before");
  // The staged restore is gone after the open, so a later open does not repeat it.
  EXPECT_FALSE(fs::exists(dir_ / "restore"));
  EXPECT_TRUE(fs::exists(backups_ / "Quorvix 2025-06-15 150640 (before restoring).db"));
}

TEST_F(BackupMethods, DeleteEmptiesTheDataAtTheNextOpenAfterASafetyBackup) {
  add_product("Mine");
  EXPECT_EQ(ok("data.delete"), nullptr);
  // Asking twice is allowed. Each call makes its own safety backup, hence the two listed below
  // although the clock has not moved.
  EXPECT_EQ(ok("data.delete"), nullptr);
  // The request is an empty file; its being there is the whole message.
  EXPECT_EQ(quorvix::testing::read_file(dir_ / "delete"), "");
  EXPECT_EQ(products(), "Mine");
  open();
  EXPECT_EQ(products(), "");
  EXPECT_FALSE(fs::exists(dir_ / "delete"));
  json listed = ok("backups");
  ASSERT_EQ(listed["list"].size(), 2u);
  for (const auto& backup : listed["list"]) {
    EXPECT_NE(backup["path"].get<std::string>().find(" (before deleting everything)"),
              std::string::npos);
  }
}

TEST_F(BackupMethods, AnAiClientMayNotRestoreOrDelete) {
  ok("backup.now");
  const Caller ai = Caller::ai("Assistant");
  for (auto [method, args] : {std::pair{"backup.restore", json{{"path", "x"}}},
                              std::pair{"data.delete", json::object()}}) {
    auto refused = call(method, args, ai);
    ASSERT_FALSE(refused) << method;
    EXPECT_EQ(refused.error().code(), "FORBIDDEN") << method;
  }
  EXPECT_FALSE(fs::exists(dir_ / "delete"));
  EXPECT_TRUE(call("backups", nullptr, ai));
}

}  // namespace
}  // namespace quorvix::engine::api
