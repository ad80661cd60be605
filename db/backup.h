#pragma once

// Backup files: whole copies of the database named after the local time they were taken,
// "Quorvix 2025-03-01 061500.db", with an optional suffix such as " (before restoring)".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

struct Backup {
  std::string path;     // folder joined with the file name; bytes that are not UTF-8 become U+FFFD
  std::int64_t at = 0;  // Unix seconds: from the name as local time, else the file's mtime
  std::int64_t size = 0;       // bytes, as the folder listing reports it
  std::filesystem::path file;  // the entry itself, for removing it
};

inline constexpr std::size_t kDailyBackupsKept = 14;

// "Quorvix " + the local time as "%Y-%m-%d %H%M%S" + suffix + ".db".
std::string backup_file_name(std::int64_t secs, std::string_view suffix,
                             const date::time_zone& zone);

// The same with "-<copy>" after the time for a second backup in one second; copy 1 is the
// plain name.
std::string backup_file_name(std::int64_t secs, std::string_view suffix,
                             const date::time_zone& zone, unsigned copy);

// Exactly the name of a daily backup: "Quorvix ", a real date and time, an optional
// "-<copy>", ".db". Only such files are ever pruned.
bool is_daily_backup_name(std::string_view name);

// A named backup's suffix begins with " ("; every other backup is a daily one.
bool is_daily_backup(const Backup& backup);

// The next backup of a folder listing, or none at its end; unreadable entries are skipped.
std::optional<Backup> next_backup_file(std::filesystem::directory_iterator& it,
                                       const date::time_zone& zone);

// The backups of a folder, newest first; empty when the folder cannot be read.
std::vector<Backup> list_backups(const std::filesystem::path& folder);
std::vector<Backup> list_backups(const std::filesystem::path& folder, const date::time_zone& zone);

// Steps over `rest` to the next daily backup and past it; null when there is none.
const Backup* next_daily_backup(std::span<const Backup>& rest);

// Passes over n daily backups (and the named ones met on the way); answers how many of
// the n were left when the listing ended.
std::size_t skip_daily_backups(std::span<const Backup>& rest, std::size_t n);

// Removes every daily backup of the folder after the `keep` newest: regular files (not
// links) named exactly as daily backups. Named ones and any other file stay.
DbResult<void> remove_old_daily_backups(const std::filesystem::path& folder,
                                        std::size_t keep = kDailyBackupsKept);

// The ".part" file a backup writes, made empty and locked for as long as this lives, so that
// remove_left_parts (in this process or another) never takes it away mid-write.
class HeldPart {
 public:
  explicit HeldPart(const std::filesystem::path& part);
  ~HeldPart();
  HeldPart(const HeldPart&) = delete;
  HeldPart& operator=(const HeldPart&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the ".part" files of backups that earlier runs left half written ("Quorvix …​.part",
// regular files) unless a backup holds them now, each with SQLite's "-journal" of the copy
// beside it, and the journals whose part is gone; every other file stays.
void remove_left_parts(const std::filesystem::path& folder);

// "VACUUM INTO ?1": a consistent copy of the database the connection sees.
DbResult<void> vacuum_into(Connection& conn, std::string_view target);

// Nothing when the file is a sound database of version 1 to 6 holding our tables; else
// TooNew, Damaged, or the Sql error of opening it.
DbResult<void> check_backup(const std::filesystem::path& file);

// Puts a checked copy of the backup in place of the database. No connection to the
// database may be open meanwhile.
DbResult<void> restore_file(const std::filesystem::path& backup,
                            const std::filesystem::path& database);

// The path with the extension of its file name replaced (or added): the part after the
// last full stop, unless that stop is the name's first character.
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// The path with text added to its file name: "quorvix.db" and "-wal" give "quorvix.db-wal".
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The database file plus its write-ahead log, in bytes; a size that cannot be read is 0.
std::int64_t side_files_size(const Db& db);

}  // namespace quorvix::db
