#include "engine/settings/settings_table.h"

#include <gtest/gtest.h>

#include "testing/temp_folder.h"

namespace quorvix::engine {
namespace {

class SettingsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Db::open(tmp_ / "t.db");
    ASSERT_TRUE(opened);
    db_ = std::move(*opened);
    ASSERT_TRUE(db_->write([](db::Writer& w) {
      return w->exec_script(
          "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
    }));
  }

  void put(std::string_view key, std::string_view value) {
    ASSERT_TRUE(db_->write([&](db::Writer& w) { return put_setting(w, key, value); }));
  }

  quorvix::testing::TempFolder tmp_;
  std::unique_ptr<db::Db> db_;
};

TEST_F(SettingsTableTest, IntegerRowsReadOnlyAsWholeJsonIntegers) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {" 42 ", 42},
      {"\t-7\r\n", -7},
      {"42a", {}},
      {"true", {}},
      {"4.0", {}},
      {"1e3", {}},
      {"\"4\"", {}},
      {"", {}},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},
      {"-9223372036854775808", INT64_MIN},
      {std::string_view("4\0", 2), {}},
  };
  for (auto [text, value] : cases) {
    put("planned_at", text);
    EXPECT_EQ(get_setting_int(*db_, "planned_at"), value) << text;
  }
  EXPECT_EQ(get_setting_int(*db_, "never_written"), std::nullopt);
}

TEST_F(SettingsTableTest, SetSettingIntWritesDecimalTextInPlace) {
  ASSERT_TRUE(set_setting_int(*db_, setting_key::kBackupDay, -5));
  EXPECT_EQ(get_setting(*db_, setting_key::kBackupDay), "-5");
  EXPECT_EQ(get_setting_int(*db_, setting_key::kBackupDay), -5);
  ASSERT_TRUE(set_setting_int(*db_, setting_key::kBackupDay, 20'000));
  EXPECT_EQ(get_setting_int(*db_, setting_key::kBackupDay), 20'000);
  auto rows = db_->read(
      [](db::Connection& c) { return c.query_one<std::int64_t>("SELECT count(*) FROM settings"); });
  EXPECT_EQ(rows.value_or(-1), 1);
}

TEST_F(SettingsTableTest, AFailedWriteStoresNothing) {
  ASSERT_TRUE(db_->write([](db::Writer& w) {
    return w->exec_script(
        "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  }));
  auto r = set_setting_int(*db_, setting_key::kDigestAt, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(get_setting(*db_, setting_key::kDigestAt), std::nullopt);
  // The writer is free again: nothing was left open.
  ASSERT_TRUE(db_->write([](db::Writer& w) { return w->exec_script("DROP TRIGGER refuse"); }));
  EXPECT_TRUE(set_setting_int(*db_, setting_key::kDigestAt, 1));
}

}  // namespace
}  // namespace quorvix::engine
