/*
 * Brings a database file to the current schema version and hands it over as one writer and three
 * readers. open_database decides whether to verify, refuses a file that is too new or fails the
 * check, copies an older one, then runs the scripts it lacks; nothing is migrated until the file
 * has passed the tests that can refuse it. put_right_after_crash works on the opened Db and resets
 * what an interrupted run left.
 */
#include "db/open.h"
#include "core/try.h"

#include <sqlite3.h>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "db/backup.h"
#include "db/schema.h"

namespace quorvix::db {

namespace fs = std::filesystem;

namespace {

// SQLite's verdict that the file is not a sound database.
DbError damaged_if_corrupt(DbError error) {
  // Errors carry extended codes: a corrupt index is 779 (3 * 256 + 11), and its primary code 11 is
  // SQLITE_CORRUPT.
  int primary = error.sqlite_primary();
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return DbError::damaged();
  return error;
}

DbResult<void> run_script(Connection& w, const SchemaScript& script) {
  if (auto begun = w.exec_script("BEGIN EXCLUSIVE"); !begun) return begun;
  auto work = w.exec_script(script.sql);
  // Set before COMMIT, so the schema and its number change together or not at all.
  if (work) work = w.set_user_version(script.version);
  if (work) work = w.exec_script("COMMIT");
  // Whatever failed, the connection leaves this script outside any transaction.
  if (w.in_transaction()) (void)w.exec_script("ROLLBACK");
  return work;
}

}  // namespace

DbResult<bool> should_verify(const fs::path& db_path) {
  std::error_code ec;
  auto status = fs::status(db_path, ec);
  if (ec || !fs::exists(status)) return false;
  auto size = fs::file_size(db_path, ec);
  if (ec) return std::unexpected(DbError::io(ec.value(), ec.message()));
  if (size == 0) return false;
  if (size < kVerifyAlwaysBelow) return true;
  // A missing "-wal" sets ec and so answers false: a 100 MiB file without one is not verified,
  // while a 10 MiB file has already answered true above.
  auto wal = fs::file_size(fs::path(db_path.native() + "-wal"), ec);
  return !ec && wal > 0;
}

DbResult<fs::path> copy_before_migrating(Connection& writer, const fs::path& db_path) {
  const std::string stem = fmt::format("before-v{}", kSchemaVersion);
  fs::path copy = absolute_path(with_extension(db_path, stem + ".db"));
  std::error_code ec;
  // The names run before-v8, before-v8-2, before-v8-3; the loop ends at the first one that is
  // missing or empty.
  for (int n = 2; fs::exists(copy, ec) && fs::file_size(copy, ec) > 0; ++n) {
    // A sound copy from an earlier attempt already holds the older data: keep it.
    if (check_backup(copy)) return copy;
    copy = absolute_path(with_extension(db_path, fmt::format("{}-{}.db", stem, n)));
  }
  if (auto done = vacuum_into(writer, copy.string()); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return copy;
}

DbResult<void> migrate(Connection& writer, std::int64_t from) {
  for (const SchemaScript& script : schema_scripts()) {
    // A file at 6 gets scripts 7 and 8, each committed on its own; if 8 fails, it stays at 7 and
    // the next open resumes there.
    if (script.version <= from) continue;
    if (auto done = run_script(writer, script); !done) return done;
  }
  return {};
}

DbResult<std::unique_ptr<Db>> open_database(const fs::path& db_path) {
  // Asked before the writer opens, while the "-wal" is still as the last run left it.
  QUORVIX_TRY_LET(verify, should_verify(db_path));

  // The lambda gathers the failures of its steps, so the one mapping after it turns SQLite's
  // corruption codes into damaged() wherever they arise.
  auto opened = [&]() -> DbResult<std::unique_ptr<Db>> {
    QUORVIX_TRY_LET(writer, Connection::open(db_path, false));
    // Until the file is accepted, closing must not fold its log into it.
    sqlite3_db_config(writer.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    QUORVIX_TRY_LET(version, writer.user_version());
    // Before any check or change: a newer program's file stays exactly as it is.
    if (version > kSchemaVersion) return std::unexpected(DbError::too_new());
    if (verify) {
      QUORVIX_TRY_LET(verdict, writer.query_one<std::string>("PRAGMA quick_check(1)"));
      if (verdict != "ok") return std::unexpected(DbError::damaged());
    }
    sqlite3_db_config(writer.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // SQLite cannot switch to WAL inside a transaction, so this comes before the scripts.
    for (auto setting : {PragmaSetting::JournalModeWal, PragmaSetting::SynchronousNormal}) {
      if (auto set = writer.set_pragma(setting); !set) return std::unexpected(set.error());
    }
    // At version 0 no script has run yet, so there is no older schema to keep a copy of.
    if (version >= 1 && version < kSchemaVersion) {
      if (auto copy = copy_before_migrating(writer, db_path); !copy) {
        return std::unexpected(std::move(copy.error()));
      }
    }
    if (auto done = migrate(writer, version); !done) {
      return std::unexpected(std::move(done.error()));
    }
    // Opened only now, so no reader ever sees a file in the middle of a migration.
    std::array<std::optional<Connection>, 3> readers;
    for (auto& reader : readers) {
      QUORVIX_TRY_LET(r, Connection::open(db_path, true));
      reader.emplace(std::move(r));
    }
    return std::make_unique<Db>(
        db_path, std::move(writer),
        std::array<Connection, 3>{std::move(*readers[0]), std::move(*readers[1]),
                                  std::move(*readers[2])});
  }();
  if (!opened) return std::unexpected(damaged_if_corrupt(std::move(opened.error())));
  return opened;
}

DbResult<void> put_right_after_crash(Db& db, std::int64_t now) {
  return db.write([now](Writer& w) -> DbResult<void> {
    // A job at attempt 3 goes back as 2; max() keeps a 0 from becoming -1.
    if (auto jobs = w->execute(
            "UPDATE jobs SET state='queued', attempts=max(0,attempts-1) WHERE state='running'");
        !jobs) {
      return jobs;
    }
    // A job row in any state keeps its run open.
    return w->execute(
        "UPDATE runs SET finished=?1 WHERE finished IS NULL AND NOT EXISTS (SELECT 1 FROM jobs "
        "WHERE run_id=runs.id)",
        now);
  });
}

}  // namespace quorvix::db
