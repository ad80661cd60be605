#pragma once

// A value read from the file and kept beside it (Db::attachment) until a committed write
// changes one of its tables, or the counters cannot vouch for it (Db::kept_whole_current).

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "core/try.h"
#include "db/db.h"

namespace quorvix::db {

template <class T>
struct KeptRead {
  std::mutex mutex;
  std::optional<std::uint64_t> generation;
  std::optional<T> value;
};

// The kept value while it is current; otherwise `read(Connection&)` (a DbResult<T>) in one
// snapshot, kept where the counters account for what that snapshot saw.
template <class T, class Read>
DbResult<T> read_kept(Db& db, KeptRead<T>& kept, std::span<const std::string_view> tables,
                      Read read) {
  Db::ReadGuard reader = db.read_connection();
  QUORVIX_TRY_LET(current, db.kept_whole_current(reader));
  // Taken before the read, so that a write committed meanwhile makes the copy look old.
  const std::uint64_t generation = db.generation(tables);
  if (current) {
    std::lock_guard lock(kept.mutex);
    if (kept.value && kept.generation == generation) return *kept.value;
  }
  auto snapshot = ReadSnapshot::begin(*reader);
  QUORVIX_TRY(snapshot);
  QUORVIX_TRY_LET(value, read(*reader));
  if (current) {
    std::lock_guard lock(kept.mutex);
    kept.generation = generation;
    kept.value = value;
  }
  return value;
}

// Whether read_kept would answer the kept value now, without reading the file.
template <class T>
DbResult<bool> kept_current(Db& db, KeptRead<T>& kept, std::span<const std::string_view> tables) {
  Db::ReadGuard reader = db.read_connection();
  QUORVIX_TRY_LET(current, db.kept_whole_current(reader));
  if (!current) return false;
  const std::uint64_t generation = db.generation(tables);
  std::lock_guard lock(kept.mutex);
  return kept.value && kept.generation == generation;
}

}  // namespace quorvix::db
