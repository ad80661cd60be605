#pragma once

// Opening the database file: the decision to verify, the version test, the copy before
// migrating, the migrations by user_version, and what a crash left in the job queue.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// Files at least this large are verified only when their write-ahead log holds something.
inline constexpr std::uintmax_t kVerifyAlwaysBelow = 64ull * 1024 * 1024;

// True when the file exists, is not empty, and is small or has a non-empty "-wal".
DbResult<bool> should_verify(const std::filesystem::path& db_path);

// The copy taken before migrating an older file: quorvix.before-v8.db (the current version)
// beside the database, or a fresh name when a copy there is not a sound database. Answers the
// path written, or the path of the sound copy already there.
DbResult<std::filesystem::path> copy_before_migrating(Connection& writer,
                                                      const std::filesystem::path& db_path);

// Runs the scripts after `from` up to the current version, each with its user_version
// in one exclusive transaction; a failing script leaves the file at the version before.
DbResult<void> migrate(Connection& writer, std::int64_t from);

// Opens, verifies and migrates the file, then opens the readers. A file that is too new
// or damaged is refused before anything in it changes.
DbResult<std::unique_ptr<Db>> open_database(const std::filesystem::path& db_path);

// Jobs left running go back to the queue, the attempt not counted; open runs without a
// job are closed at `now`.
DbResult<void> put_right_after_crash(Db& db, std::int64_t now);

}  // namespace quorvix::db
