/*
 * Carries out the day's upkeep in one background task: a backup, a trim of the picture cache by
 * size, then a thinning of stored result lists. A step that fails does not keep the later ones
 * from running. The thinning is planned in memory by thinning_changes, which touches no database,
 * and applied by thin_query inside the write transaction that read the rows.
 */
#include "engine/upkeep/maintenance.h"
#include "core/try.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include <spdlog/spdlog.h>

#include "db/observations/search_results.h"
#include "db/rows.h"
#include "engine/upkeep/backups.h"

namespace quorvix::engine {
namespace {

namespace fs = std::filesystem;

bool should_stop(const StopCheck& stopping) { return stopping && stopping(); }

// A candidate for trimming. Its age is the write time, so a picture that is read often is not kept
// longer for it.
struct CachedFile {
  fs::file_time_type written;
  std::uintmax_t size = 0;
  fs::path path;
};

// The regular files in the folder; a folder that cannot be listed gives what was found.
void list_files(const fs::path& folder, std::vector<CachedFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // Each file has its own error code: one that vanishes between the listing and the look at it
    // is skipped, while an error in `ec` ends the listing.
    std::error_code file_ec;
    if (!fs::is_regular_file(fs::symlink_status(path, file_ec))) continue;
    CachedFile file{fs::last_write_time(path, file_ec), 0, path};
    if (file_ec) continue;
    file.size = fs::file_size(path, file_ec);
    if (file_ec) continue;
    out.push_back(std::move(file));
  }
}

db::DbResult<std::vector<std::int64_t>> queries_with_old_lists(db::Db& db, std::int64_t cutoff) {
  return db.read([&](db::Connection& conn) -> db::DbResult<std::vector<std::int64_t>> {
    QUORVIX_TRY_LET(st, conn.prepare("SELECT DISTINCT query_id FROM result_lists WHERE at<?1"));
    QUORVIX_TRY(st.bind_all(cutoff));
    return db::read_rows(st, [](const db::Statement& row) { return row.get<std::int64_t>(0); });
  });
}

// Loads all rows of the query, not just the old ones: whether an old row stays depends on the row
// after it, and a row that stays may have to take over the list of a deleted one.
db::DbResult<void> thin_query(db::Writer& w, std::int64_t query_id, std::int64_t cutoff) {
  std::vector<StoredList> rows;
  {
    // The inner scope finishes this statement before the loop below changes the table it reads.
    QUORVIX_TRY_LET(st,
                    w->prepare("SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at"));
    QUORVIX_TRY(st.bind_all(query_id));
    for (;;) {
      QUORVIX_TRY_LET(row, db::next_result_list_row(st));
      if (!row) break;
      rows.push_back({row->first, std::move(row->second)});
    }
  }
  for (const ListChange& change : thinning_changes(rows, cutoff)) {
    if (change.apps) {
      QUORVIX_TRY(w->execute("UPDATE result_lists SET apps=?3 WHERE query_id=?1 AND at=?2",
                             query_id, change.at, *change.apps));
    } else {
      QUORVIX_TRY(
          w->execute("DELETE FROM result_lists WHERE query_id=?1 AND at=?2", query_id, change.at));
    }
  }
  return {};
}

// Division rounds toward zero, so negative times need one less to land in their own week: -1 gives
// 0 - 1 = -1, while 0 to 604,799 give 0. Without it the weeks on both sides of the epoch would be
// one.
std::int64_t week_of(std::int64_t at) { return at / kWeek - (at % kWeek < 0 ? 1 : 0); }

}  // namespace

void spawn_daily_maintenance(Engine& engine) {
  engine.tasks.spawn([&engine](std::stop_token stop) { daily_maintenance(engine, stop); });
}

void daily_maintenance(Engine& engine, std::stop_token stop) {
  // The backup's copy and the look at old lists hold a reader long: one is left for others.
  const db::Db::BackgroundReads background;
  // Either the engine's own flag or the task's token ends the work.
  const StopCheck stopping = [&engine, stop] { return engine.stopping || stop.stop_requested(); };
  if (stopping()) return;
  if (auto backup = make_backup(engine, ""); !backup) {
    spdlog::error("backup: {}", fmt_api_error(backup.error()));
    engine.events.send({{"type", "toast"},
                        {"kind", "error"},
                        {"text", "The daily backup did not work"},
                        {"detail", backup.error().message}});
  }
  if (stopping()) return;
  trim_pictures(engine.data_dir, kTrimAbove, kTrimTo, stopping);
  if (stopping()) return;
  if (auto thinned = thin_result_lists(*engine.db, engine.clock(), stopping); !thinned) {
    spdlog::warn("thin result lists: {}", thinned.error().text);
  }
}

// The gap between the two limits keeps the trim from running every day. With the defaults, 520 MiB
// in files of 10 MiB loses the seven oldest and ends at 450 MiB; nothing more is removed until the
// cache has grown past 500 MiB again.
void trim_pictures(const fs::path& data_dir, std::uintmax_t above, std::uintmax_t to,
                   const StopCheck& stopping) {
  std::vector<CachedFile> files;
  std::error_code ec;
  fs::directory_iterator it(data_dir / "pictures", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // A link to a folder is not one of the cache's folders.
    if (fs::is_directory(fs::symlink_status(it->path(), entry_ec))) list_files(it->path(), files);
  }
  std::uintmax_t total = 0;
  for (const CachedFile& file : files) total += file.size;
  if (total <= above) return;
  // The path as last key makes the order the same on every run, even for files of equal time and
  // size.
  std::ranges::sort(files, {},
                    [](const CachedFile& f) { return std::tie(f.written, f.size, f.path); });
  for (const CachedFile& file : files) {
    if (total <= to || should_stop(stopping)) return;
    std::error_code remove_ec;
    // Only a file that this call really removed lowers the total.
    if (fs::remove(file.path, remove_ec) && !remove_ec) total -= file.size;
  }
}

// Since an empty row repeats the one before, deleting a row can take away the list that later rows
// lean on. So each row that stays is written anew against the last one that stayed. Say the rows
// are A and an empty one in the same old week, then B a week later: A is deleted, the empty row
// becomes A, and B is left as it is. Both pointers point into `rows`.
std::vector<ListChange> thinning_changes(std::span<const StoredList> rows, std::int64_t cutoff) {
  std::vector<ListChange> changes;
  const db::Blob* resolved = nullptr;  // of the row at hand
  const db::Blob* kept = nullptr;      // the resolved list of the last row that stayed
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StoredList& row = rows[i];
    // A first row that is empty has nothing to repeat and stands for an empty list; taking it
    // anyway also means `resolved` is set before its first use.
    if (i == 0 || !row.apps.empty()) resolved = &row.apps;
    const bool last = i + 1 == rows.size();
    // `last` comes first because the other tests may read the row after this one. The newest row
    // stays however old it is, so a query never loses its whole history.
    const bool stays = last || row.at >= cutoff || rows[i + 1].at >= cutoff ||
                       week_of(rows[i + 1].at) != week_of(row.at);
    if (!stays) {
      changes.push_back({row.at, std::nullopt});
      continue;
    }
    // Rows that have come to repeat each other are shortened too: with A kept, B deleted and A
    // following, the second A becomes empty. Rows newer than the cutoff pass through here as well,
    // though they are never deleted.
    db::Blob wanted = kept != nullptr && *kept == *resolved ? db::Blob{} : *resolved;
    if (wanted != row.apps) changes.push_back({row.at, std::move(wanted)});
    kept = resolved;
  }
  return changes;
}

// Stopping early counts as success, and an error leaves the queries done before it thinned. Either
// way the next run can start from the beginning, as rows already thinned give no further changes
// for the same cutoff.
db::DbResult<void> thin_result_lists(db::Db& db, std::int64_t now, const StopCheck& stopping) {
  const std::int64_t cutoff = now - kThinAfter;
  QUORVIX_TRY_LET(queries, queries_with_old_lists(db, cutoff));
  for (const std::int64_t query_id : queries) {
    // One short transaction per query: other writers never wait for the whole pass.
    if (should_stop(stopping)) return {};
    QUORVIX_TRY(db.write([&](db::Writer& w) { return thin_query(w, query_id, cutoff); }));
  }
  return {};
}

}  // namespace quorvix::engine
