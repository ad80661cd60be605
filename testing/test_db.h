#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "db/schema.h"
#include "testing/temp_folder.h"

namespace quorvix::testing {

// A database file at the current schema version in a temporary folder of its own.
class TestDb {
 public:
  TestDb() {
    auto opened = db::Db::open(folder_ / "quorvix.db");
    if (!opened) {
      ADD_FAILURE() << db::debug_text(opened.error());
      return;
    }
    db_ = std::move(*opened);
    for (const db::SchemaScript& script : db::schema_scripts()) {
      auto ran = db_->write([&](db::Writer& w) -> db::DbResult<void> {
        if (auto r = w->exec_script(script.sql); !r) return r;
        return w->set_user_version(script.version);
      });
      if (!ran) ADD_FAILURE() << "schema " << script.version << ": " << db::debug_text(ran.error());
    }
  }

  db::Db& db() { return *db_; }
  db::Db* operator->() { return db_.get(); }
  const TempFolder& folder() const { return folder_; }

  // A second handle on the same file: what another process would see and write.
  std::unique_ptr<db::Db> open_again() const {
    auto opened = db::Db::open(db_->path());
    if (!opened) {
      ADD_FAILURE() << db::debug_text(opened.error());
      return nullptr;
    }
    return std::move(*opened);
  }

  // Runs SQL in one write, for setting up rows in tests.
  void exec(std::string_view sql) {
    auto ran = db_->write([&](db::Writer& w) { return w->exec_script(sql); });
    ASSERT_TRUE(ran) << db::debug_text(ran.error()) << "\n" << sql;
  }

 private:
  TempFolder folder_;
  std::unique_ptr<db::Db> db_;
};

}  // namespace quorvix::testing
