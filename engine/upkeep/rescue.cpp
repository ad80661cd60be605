/*
 * Finds backups without settings or an open database and puts a chosen one in place of the data
 * file. Without a choice it only lists. With one, the choice is looked up in a fresh listing, the
 * damaged files are copied aside, and only then is the data file replaced, so a failed copy leaves
 * it as it was.
 */
#include "engine/upkeep/rescue.h"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace quorvix::engine {

namespace fs = std::filesystem;

namespace {

// The empty suffix stands for the data file itself, so one loop handles all three. The "-wal" file
// can hold committed changes that are not yet in the main file; a copy without it could lack them.
constexpr std::array<std::string_view, 3> kCompanions = {"", "-wal", "-shm"};

std::optional<std::string> read_text(const fs::path& file) {
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // These iterators read the buffer directly, where a failed read may throw instead of marking
    // the stream; the caller then sees no text, as for a missing file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Text of nothing but white space gives an empty view, which the caller takes as no folder named.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The same folder written two ways ("a/b" and "a/b/", "a/./b").
bool same_folder(const fs::path& a, const fs::path& b) {
  // Compares the paths as text, without looking at the disk. A trailing "/" leaves an empty last
  // part, which is dropped so that "a/b/" gives "a", "b".
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& part : p.lexically_normal()) {
      if (!part.empty() && part != ".") out.push_back(part);
    }
    return out;
  };
  return parts(a) == parts(b);
}

// Copies the data file and its companions to a damaged-copy name no earlier rescue used.
std::expected<void, ApiError> save_damaged(const fs::path& data_dir, const fs::path& data_file,
                                           std::int64_t now) {
  fs::path copy;
  std::error_code ec;
  // A name is free only if none of its three files exists, so an old "-wal" never ends up beside a
  // new copy. With `now` 100 the names tried are quorvix-damaged-100.db, then
  // quorvix-damaged-100-2.db.
  for (unsigned n = 1;; ++n) {
    std::string name = n == 1 ? fmt::format("quorvix-damaged-{}.db", now)
                              : fmt::format("quorvix-damaged-{}-{}.db", now, n);
    copy = data_dir / name;
    bool taken = std::ranges::any_of(kCompanions, [&](std::string_view part) {
      return fs::exists(fs::symlink_status(db::with_suffix(copy, part), ec));
    });
    if (!taken) break;
  }
  for (auto part : kCompanions) {
    const fs::path from = db::with_suffix(data_file, part);
    // A companion that does not exist is normal and is passed over.
    if (!fs::exists(fs::symlink_status(from, ec))) continue;
    fs::copy_file(from, db::with_suffix(copy, part), fs::copy_options::none, ec);
    if (ec) {
      auto error = user_error_text(
          db::DbError::io(ec.value(), fmt::format("saving the damaged data: {}", ec.message())));
      std::error_code ignored;
      // All three names were free before the loop, so this clears away just what this rescue
      // copied. No half copy stays behind.
      for (auto made : kCompanions) fs::remove(db::with_suffix(copy, made), ignored);
      return std::unexpected(std::move(error));
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<db::Backup>, ApiError> restore_over_damaged(
    const fs::path& data_dir, const std::optional<std::string>& chosen, std::int64_t now) {
  const fs::path own = data_dir / "backups";
  std::vector<db::Backup> backups = db::list_backups(own);
  // make_backup leaves this marker after a backup, which is how a folder chosen in the settings is
  // found while the database cannot be read.
  if (auto marker = read_text(data_dir / "backup-folder")) {
    const fs::path other{std::string(trimmed(*marker))};
    if (!other.empty() && !same_folder(other, own)) {
      auto more = db::list_backups(other);
      backups.insert(backups.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
      // Merges the two listings by time; for equal times the stable sort keeps the data folder's
      // own backups first.
      std::ranges::stable_sort(backups, std::ranges::greater{}, &db::Backup::at);
    }
  }
  if (!chosen) return backups;

  // Only a path that the listing holds can be restored; one that is gone or was never a backup
  // answers not found, before anything is written.
  auto it = std::ranges::find(backups, *chosen, &db::Backup::path);
  if (it == backups.end()) return std::unexpected(user_error_text(db::DbError::not_found()));

  const fs::path data_file = data_dir / "quorvix.db";
  std::error_code ec;
  // With no data file there is nothing to save, and the restore goes ahead.
  if (fs::exists(fs::symlink_status(data_file, ec))) {
    if (auto saved = save_damaged(data_dir, data_file, now); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  if (auto restored = db::restore_file(it->file, data_file); !restored) {
    return std::unexpected(user_error_text(std::move(restored.error())));
  }
  return backups;
}

}  // namespace quorvix::engine
