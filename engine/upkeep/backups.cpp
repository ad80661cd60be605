#include "engine/upkeep/backups.h"
#include "core/try.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "db/backup.h"
#include "db/day.h"

namespace quorvix::engine {

namespace fs = std::filesystem;

namespace {

ApiError io_failure(const std::error_code& ec, std::string_view what) {
  return user_error_text(db::DbError::io(ec.value(), fmt::format("{}: {}", what, ec.message())));
}

// Writes the whole text to the file, replacing it.
std::expected<void, ApiError> write_marker(const fs::path& file, std::string_view text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(io_failure({errno, std::generic_category()}, "writing a marker"));
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::error_code ec(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(io_failure(ec, "writing a marker"));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) {
    return std::unexpected(io_failure({errno, std::generic_category()}, "writing a marker"));
  }
  return {};
}

// The text after the last "/" or "\".
std::string_view last_component(std::string_view name) {
  auto cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// make_backup with the engine's backup lock already held.
std::expected<std::string, ApiError> make_backup_locked(Engine& engine, std::string_view suffix) {
  const fs::path as_set = backups_folder(engine);
  std::error_code ec;
  fs::create_directories(as_set, ec);
  if (ec) return std::unexpected(io_failure(ec, "creating the backups folder"));
  const fs::path folder = fs::canonical(as_set, ec);
  if (ec) return std::unexpected(io_failure(ec, "finding the backups folder"));

  // Backups are made one at a time, so a name free now stays free until the rename.
  const std::int64_t now = engine.clock();
  const date::time_zone& zone = db::local_zone();
  fs::path path;
  for (unsigned copy = 1;; ++copy) {
    path = folder / db::backup_file_name(now, suffix, zone, copy);
    if (!fs::exists(fs::symlink_status(path, ec))) break;
  }
  const fs::path part = db::with_extension(path, "part");
  // With its journal: SQLite would take a journal left beside the new copy for its own.
  for (auto leftover : {part, db::with_suffix(part, "-journal")}) fs::remove(leftover, ec);
  // VACUUM INTO takes an empty file, so the part is made first and locked while it is written.
  const db::HeldPart held(part);
  db::remove_left_parts(folder);

  {
    auto reader = engine.db->read_connection();
    if (auto copied = db::vacuum_into(*reader, part.native()); !copied) {
      return std::unexpected(user_error_text(std::move(copied.error())));
    }
  }
  if (auto checked = db::check_backup(part); !checked) {
    return std::unexpected(user_error_text(std::move(checked.error())));
  }
  fs::rename(part, path, ec);
  if (ec) return std::unexpected(io_failure(ec, "naming the backup"));

  if (auto marked = write_marker(engine.data_dir / "backup-folder", as_set.native()); !marked) {
    spdlog::warn("backup: the backup-folder marker was not written: {}",
                 marked.error().detail.value_or(marked.error().message));
  }
  // The backup is in place: a failure to remove an old one must not report it as failed.
  if (auto pruned = db::remove_old_daily_backups(folder); !pruned) {
    spdlog::error("backup: {}", pruned.error().text);
  }
  return path.string();
}

}  // namespace

void remove_left_backup_parts(Engine& engine) {
  std::lock_guard lock(engine.backups);
  db::remove_left_parts(backups_folder(engine));
}

fs::path backups_folder(const Engine& engine) {
  auto folder = engine.settings.copy().backup_folder;
  // An empty setting would put the backups in whatever folder the process runs in.
  if (folder && !folder->empty()) return fs::path(*folder);
  return engine.data_dir / "backups";
}

std::expected<std::string, ApiError> make_backup(Engine& engine, std::string_view suffix) {
  std::lock_guard lock(engine.backups);
  return make_backup_locked(engine, suffix);
}

std::expected<void, ApiError> delete_all_data(Engine& engine) {
  std::lock_guard lock(engine.backups);
  QUORVIX_TRY(make_backup_locked(engine, " (before deleting everything)"));
  return write_marker(engine.data_dir / "delete", "");
}

std::expected<void, ApiError> restore_backup(Engine& engine, std::string_view name) {
  const std::string_view wanted = last_component(name);
  // Held throughout, so no other backup prunes the chosen one before it is staged.
  std::lock_guard lock(engine.backups);
  std::optional<db::Backup> chosen;
  for (auto& backup : db::list_backups(backups_folder(engine))) {
    if (backup.file.filename().native() == wanted) {
      chosen = std::move(backup);
      break;
    }
  }
  if (!chosen || wanted.empty()) return std::unexpected(user_error_text(db::DbError::not_found()));

  // A copy out of the backups folder: pruning never looks there before the next start.
  // It takes the staged name only once the request has gone through.
  const fs::path staged = engine.data_dir / kStagedRestoreFile;
  const fs::path next = fs::path(staged.native() + ".next");
  std::error_code ec;
  fs::remove(next, ec);
  const fs::path source = fs::canonical(chosen->file, ec);
  if (ec) return std::unexpected(io_failure(ec, "finding the backup"));
  fs::create_hard_link(source, next, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(source, next, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(io_failure(ec, "keeping the backup to restore"));
  }

  auto done = [&]() -> std::expected<void, ApiError> {
    QUORVIX_TRY(make_backup_locked(engine, " (before restoring)"));
    fs::rename(next, staged, ec);
    if (ec) return std::unexpected(io_failure(ec, "keeping the backup to restore"));
    return write_marker(engine.data_dir / "restore", staged.native());
  }();
  if (!done) fs::remove(next, ec);
  return done;
}

}  // namespace quorvix::engine
