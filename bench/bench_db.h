#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/db.h"
#include "db/schema.h"

namespace quorvix::bench {

// A database at the current schema in a temporary folder, removed afterwards.
struct BenchDb {
  BenchDb() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvix-bench-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    db = std::move(db::Db::open(folder / "quorvix.db").value());
    for (const db::SchemaScript& script : db::schema_scripts()) {
      exec(script.sql);
    }
  }
  ~BenchDb() {
    db.reset();
    std::filesystem::remove_all(folder);
  }
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;

  // Runs SQL in one write; a benchmark cannot go on when its set-up fails.
  void exec(std::string_view sql) {
    if (!db->write([&](db::Writer& w) { return w->exec_script(sql); })) std::abort();
  }

  std::filesystem::path folder;
  std::unique_ptr<db::Db> db;
};

}  // namespace quorvix::bench
