/*
 * Names, lists, prunes, checks and restores whole-file copies of the database. The time in a file
 * name is the main record of a backup's age: backup_file_name writes it, name_time reads it back,
 * and list_backups sorts by it. A backup is written to a locked part file, and remove_left_parts
 * uses that lock to tell a live copy from an abandoned one. Restoring copies the backup beside the
 * database, runs check_backup on that copy, and swaps it in by renames that can be undone.
 */
#include "db/backup.h"

#include <date/date.h>
#include <date/tz.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"
#include "db/schema.h"

namespace quorvix::db {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "Quorvix ";
constexpr std::string_view kNamedMark = " (";

// Tables every version of our schema holds, from the first on.
constexpr std::array<std::string_view, 37> kFirstTables = {
    "apps",         "folders",
    "products",     "product_countries",
    "rivals",       "watched",
    "keywords",     "queries",
    "tracked",      "tags",
    "keyword_tags", "translations",
    "latest",       "checks",
    "ranks",        "failures",
    "popularity",   "popularity_weeks",
    "ratings",      "charts",
    "chart_checks", "chart_ranks",
    "pages",        "page_changes",
    "reviews",      "review_topics",
    "own_topics",   "annotations",
    "drafts",       "draft_versions",
    "suggestions",  "alert_events",
    "runs",         "jobs",
    "outbox",       "undo_log",
    "settings",
};

DbError io_error(const std::error_code& ec, std::string_view what) {
  return DbError::io(ec.value(), fmt::format("{}: {}", what, ec.message()));
}

// Two or more decimal digits at text[pos..pos+n).
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t n) {
  // Does no bounds check: name_time tests the length of the stamp first.
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "%Y-%m-%d %H%M%S" read as a local time that exists; the earlier instant of a repeated
// hour. None for any other text, or a time skipped when the clocks went forward.
std::optional<std::int64_t> name_time(std::string_view stamp, const date::time_zone& zone) {
  if (stamp.size() != 17 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ') {
    return std::nullopt;
  }
  auto y = digits(stamp, 0, 4), mo = digits(stamp, 5, 2), d = digits(stamp, 8, 2);
  auto h = digits(stamp, 11, 2), mi = digits(stamp, 13, 2), s = digits(stamp, 15, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*mo)},
                           date::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  auto local = date::local_days{ymd} + std::chrono::hours{*h} + std::chrono::minutes{*mi} +
               std::chrono::seconds{*s};
  auto info = zone.get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // For an ambiguous time `first` is the period before the change: the earlier instant.
  auto sys = local.time_since_epoch() - info.first.offset;
  // With an offset of +3600, "2025-03-01 061500" comes out as 05:15:00 UTC.
  return std::chrono::duration_cast<std::chrono::seconds>(sys).count();
}

// Stands in for a name without a readable time. A failed read gives 0, which sorts the backup
// last; times before 1970 are raised to 0 too.
std::int64_t modified_secs(const fs::directory_entry& entry) {
  std::error_code ec;
  auto t = entry.last_write_time(ec);
  if (ec) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::file_clock::to_sys(t).time_since_epoch())
                  .count();
  return std::max<std::int64_t>(secs, 0);
}

// A read-only look at a file that may come from anywhere: no trusted schema, defensive.
class Candidate {
 public:
  Candidate() = default;
  Candidate(const Candidate&) = delete;
  Candidate& operator=(const Candidate&) = delete;
  ~Candidate() { sqlite3_close_v2(db_); }

  DbResult<void> open(const fs::path& file) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually gives a handle even when opening fails; it holds the message, and the
      // destructor closes it. The handle is null only when there was no memory for one.
      return std::unexpected(db_ != nullptr
                                 ? DbError::sql(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_))
                                 : DbError::sql(rc, sqlite3_errstr(rc)));
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return {};
  }

  // The first column of the first row as text; none when the statement fails.
  std::optional<std::string> first_text(const char* sql) {
    // st stays null when the statement does not compile, and finalizing null does nothing. The
    // text belongs to st, so it is copied out before the finalize. A NULL cell gives an empty
    // string, not none.
    sqlite3_stmt* st = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out = std::string(p == nullptr ? "" : p);
    }
    sqlite3_finalize(st);
    return out;
  }

  // The number of kFirstTables the file holds; none when it cannot be read.
  std::optional<std::size_t> known_tables() {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_schema WHERE type='table'", -1, &st,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return std::nullopt;
    }
    std::size_t found = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (p != nullptr &&
          std::ranges::find(kFirstTables, std::string_view(p)) != kFirstTables.end()) {
        ++found;
      }
    }
    sqlite3_finalize(st);
    // Any end but SQLITE_DONE means the list was cut short, so the count so far is not given out.
    if (rc != SQLITE_DONE) return std::nullopt;
    return found;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

std::string backup_file_name(std::int64_t secs, std::string_view suffix,
                             const date::time_zone& zone) {
  return backup_file_name(secs, suffix, zone, 1);
}

std::string backup_file_name(std::int64_t secs, std::string_view suffix,
                             const date::time_zone& zone, unsigned copy) {
  auto local = zone.to_local(date::sys_seconds{std::chrono::seconds{secs}});
  auto day = date::floor<date::days>(local);
  date::year_month_day ymd{day};
  date::hh_mm_ss time{local - day};
  std::string copy_text = copy > 1 ? fmt::format("-{}", copy) : std::string();
  // The date and time fill exactly the 17 characters name_time expects; the copy mark comes after
  // them, so it does not disturb reading the time. Copy 2 with no suffix gives "Quorvix 2025-03-01
  // 061500-2.db".
  return fmt::format("{}{:04}-{:02}-{:02} {:02}{:02}{:02}{}{}.db", kPrefix, int{ymd.year()},
                     unsigned{ymd.month()}, unsigned{ymd.day()}, time.hours().count(),
                     time.minutes().count(), time.seconds().count(), copy_text, suffix);
}

bool is_daily_backup_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(".db")) return false;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(3);
  if (name.size() < 17) return false;
  // Any real zone will do: the stamp has to be a real date and time of day.
  std::string_view stamp = name.substr(0, 17), copy = name.substr(17);
  if (!name_time(stamp, *date::locate_zone("Etc/UTC"))) return false;
  if (copy.empty()) return true;
  // "-2" and "-10" pass; "-", "-02" and " (before restoring)" do not, which keeps named backups
  // from being pruned.
  if (copy.size() < 2 || copy[0] != '-' || copy[1] == '0') return false;
  return std::ranges::all_of(copy.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// A looser test than is_daily_backup_name: "Quorvix old.db" counts as daily here, yet
// remove_old_daily_backups leaves it alone.
bool is_daily_backup(const Backup& backup) {
  return fs::path(backup.path).filename().native().find(kNamedMark) == std::string::npos;
}

std::optional<Backup> next_backup_file(fs::directory_iterator& it, const date::time_zone& zone) {
  std::error_code ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().native();
    if (!name.starts_with(kPrefix) || !name.ends_with(".db")) continue;
    std::error_code size_ec;
    auto size = entry.file_size(size_ec);
    if (size_ec) continue;
    Backup backup;
    backup.file = entry.path();
    backup.path = core::lossy_utf8(entry.path().native());
    backup.size = static_cast<std::int64_t>(size);
    std::optional<std::int64_t> at;
    if (name.size() >= kPrefix.size() + 17) {
      at = name_time(std::string_view(name).substr(kPrefix.size(), 17), zone);
    }
    backup.at = at ? *at : modified_secs(entry);
    // Moves on before returning, so the next call starts at the next entry. On an error the
    // iterator becomes the end, so the backup in hand is still returned and the next call answers
    // none.
    it.increment(ec);
    if (ec) it = fs::directory_iterator();
    return backup;
  }
  return std::nullopt;
}

std::vector<Backup> list_backups(const fs::path& folder) {
  return list_backups(folder, local_zone());
}

std::vector<Backup> list_backups(const fs::path& folder, const date::time_zone& zone) {
  std::vector<Backup> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  while (auto backup = next_backup_file(it, zone)) out.push_back(std::move(*backup));
  std::ranges::stable_sort(out, std::ranges::greater{}, &Backup::at);
  return out;
}

const Backup* next_daily_backup(std::span<const Backup>& rest) {
  while (!rest.empty()) {
    // The pointer leads into the array that rest views, so it holds only as long as that array is
    // not changed or freed.
    const Backup* first = &rest.front();
    rest = rest.subspan(1);
    if (is_daily_backup(*first)) return first;
  }
  return nullptr;
}

// n is tested first, so once it reaches 0 nothing more is taken from rest. Asking for 3 when 2
// daily backups are left empties rest and returns 1.
std::size_t skip_daily_backups(std::span<const Backup>& rest, std::size_t n) {
  while (n > 0 && next_daily_backup(rest) != nullptr) --n;
  return n;
}

DbResult<void> remove_old_daily_backups(const fs::path& folder, std::size_t keep) {
  auto backups = list_backups(folder);
  // Filtering comes before counting, so that named backups, links and stray files take none of the
  // kept places.
  std::erase_if(backups, [](const Backup& b) {
    std::error_code ec;
    return !is_daily_backup_name(b.file.filename().native()) ||
           !fs::is_regular_file(fs::symlink_status(b.file, ec));
  });
  DbResult<void> result;
  // The list is newest first: with 16 daily backups and keep at 14, indexes 14 and 15 go. A failed
  // removal does not stop the others; the first error is the one returned.
  for (std::size_t i = keep; i < backups.size(); ++i) {
    std::error_code ec;
    fs::remove(backups[i].file, ec);
    if (ec && result) result = std::unexpected(io_error(ec, "removing an old backup"));
  }
  return result;
}

HeldPart::HeldPart(const fs::path& part) {
  // O_EXCL refuses a file that already exists, so two backups cannot share one part. The
  // constructor reports failure only through held(), so the caller has to ask it before writing.
  fd_ = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HeldPart::~HeldPart() {
  if (fd_ >= 0) ::close(fd_);
}

void remove_left_parts(const fs::path& folder) {
  constexpr std::string_view kJournal = "-journal";
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    if (!name.starts_with(kPrefix)) continue;
    std::error_code status_ec;
    if (!fs::is_regular_file(fs::symlink_status(file, status_ec))) continue;
    if (name.ends_with(".part-journal")) {
      // SQLite's journal of a copy, left by a kill mid-copy; its part goes with it below,
      // and one whose part an earlier run took away goes now.
      const fs::path part(file.native().substr(0, file.native().size() - kJournal.size()));
      // The journal goes only when the part is known to be absent; any other status, an error
      // included, leaves it.
      if (fs::symlink_status(part, status_ec).type() == fs::file_type::not_found) {
        fs::remove(file, status_ec);
      }
      continue;
    }
    if (file.extension() != ".part") continue;
    // A backup that is writing its part holds a lock on it; one left by a run that ended
    // holds none.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // The lock is asked for without waiting, so a part in use is just passed over. It is kept
    // until both removals have been tried. The journal goes first: a kill between the two leaves a
    // part that the next run still finds.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code removed;
      const fs::path journal = with_suffix(file, kJournal);
      if (fs::is_regular_file(fs::symlink_status(journal, removed))) fs::remove(journal, removed);
      fs::remove(file, removed);
    }
    ::close(fd);
  }
}

DbResult<void> vacuum_into(Connection& conn, std::string_view target) {
  // SQLite takes a target that is missing or empty, so the empty file HeldPart makes is fit for
  // it. It refuses to vacuum inside an open transaction.
  return conn.execute("VACUUM INTO ?1", target);
}

DbResult<void> check_backup(const fs::path& file) {
  Candidate candidate;
  if (auto opened = candidate.open(file); !opened) return opened;
  // The 1 ends the check at the first problem; a sound file answers with the single row "ok".
  auto verdict = candidate.first_text("PRAGMA integrity_check(1)");
  if (!verdict) return std::unexpected(DbError::damaged());
  auto version_text = candidate.first_text("PRAGMA user_version");
  if (!version_text) return std::unexpected(DbError::damaged());
  // Text that is no number reads as 0, which is also what SQLite gives a database whose version
  // was never set; both count as damaged below.
  std::int64_t version = std::strtoll(version_text->c_str(), nullptr, 10);
  if (*verdict != "ok" || version <= 0) return std::unexpected(DbError::damaged());
  if (version > kSchemaVersion) return std::unexpected(DbError::too_new());
  // A sound file that is not one of ours must not replace the data.
  auto tables = candidate.known_tables();
  if (!tables || *tables != kFirstTables.size()) return std::unexpected(DbError::damaged());
  return {};
}

DbResult<void> restore_file(const fs::path& backup, const fs::path& database) {
  std::error_code ec;
  fs::path source = fs::canonical(backup, ec);
  if (ec) return std::unexpected(io_error(ec, "finding the backup"));
  if (!fs::is_regular_file(source, ec)) {
    return std::unexpected(DbError::io(EINVAL, "the backup to restore is not a file"));
  }

  // The copy is what gets checked, so the file that replaces the data is the one checked.
  const fs::path restoring = with_extension(database, "restoring");
  fs::copy_file(source, restoring, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(ec, "copying the backup"));
  auto checked = check_backup(restoring);
  // Reading a copy in WAL mode leaves an empty log and index beside it.
  for (auto part : {"-wal", "-shm"}) fs::remove(with_suffix(restoring, part), ec);
  if (!checked) {
    fs::remove(restoring, ec);
    return checked;
  }

  // The database and its log move aside as one set, so that a failed rename loses nothing.
  const fs::path aside = with_extension(database, "replaced");
  constexpr std::array<std::string_view, 3> kParts = {"", "-wal", "-shm"};
  std::vector<std::string_view> moved;
  // Undoes only the renames that succeeded, and ignores its own errors so that the first failure
  // is what the caller sees.
  auto put_back = [&] {
    for (auto part : moved) {
      std::error_code back_ec;
      fs::rename(with_suffix(aside, part), with_suffix(database, part), back_ec);
    }
  };
  // The old log has to leave too: a "-wal" left next to the restored file could be taken by SQLite
  // for that file's own log. "quorvix.db-wal" becomes "quorvix.replaced-wal".
  for (auto part : kParts) {
    fs::path live = with_suffix(database, part);
    if (!fs::exists(fs::symlink_status(live, ec))) continue;
    fs::rename(live, with_suffix(aside, part), ec);
    if (ec) {
      auto error = io_error(ec, "moving the old data aside");
      put_back();
      return std::unexpected(std::move(error));
    }
    moved.push_back(part);
  }
  fs::rename(restoring, database, ec);
  if (ec) {
    auto error = io_error(ec, "putting the backup in place");
    put_back();
    return std::unexpected(std::move(error));
  }
  // The old data is deleted only once the new file is in place. A failure here is ignored, since
  // the restore has already succeeded; the file then stays behind under its aside name.
  for (auto part : moved) fs::remove(with_suffix(aside, part), ec);
  return {};
}

fs::path with_extension(const fs::path& path, std::string_view extension) {
  std::string name = path.filename().native();
  auto dot = name.rfind('.');
  // ".hidden" becomes ".hidden.restoring" and "quorvix" becomes "quorvix.restoring"; in "a.b.db"
  // just "db" is replaced, since the resize keeps the last stop.
  if (dot == std::string::npos || dot == 0) {
    name += '.';
  } else {
    name.resize(dot + 1);
  }
  name += extension;
  return path.parent_path() / name;
}

std::int64_t side_files_size(const Db& db) {
  std::int64_t total = 0;
  for (const auto& file : {db.path(), with_suffix(db.path(), "-wal")}) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (!ec) total += static_cast<std::int64_t>(size);
  }
  return total;
}

}  // namespace quorvix::db
