/*
 * Adds, renames and deletes folders, each in one write. Where a name is given it passes given_name
 * first, so a refused name never opens a write. Deleting also stores what it changes as an undo
 * entry and answers what write_undo gives.
 */
#include "db/library/folders.h"
#include "core/try.h"

#include "db/library/products.h"
#include "db/undo.h"

namespace quorvix::db {

DbResult<std::int64_t> add_folder(Db& db, std::string_view name) {
  QUORVIX_TRY_LET(trimmed, given_name(name));
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    QUORVIX_TRY_LET(position, next_position(*w, PositionTable::Folders));
    return w->query_one<std::int64_t>(
        "INSERT INTO folders (name,position) VALUES (?1,?2) RETURNING id", trimmed, position);
  });
}

DbResult<void> rename_folder(Db& db, std::int64_t folder_id, std::string_view name) {
  QUORVIX_TRY_LET(trimmed, given_name(name));
  return db.write([&](Writer& w) {
    return w->execute("UPDATE folders SET name=?2 WHERE id=?1", folder_id, trimmed);
  });
}

DbResult<std::int64_t> delete_folder(Db& db, std::int64_t folder_id, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo undo;
    // Both snapshots come before the DELETE: afterwards the folder row is gone and its products no
    // longer carry this folder_id, so neither condition would find them.
    if (auto r = undo_snapshot(w, undo, "folders", "id=?1", folder_id); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = undo_snapshot(w, undo, "products", "folder_id=?1", folder_id); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto r = w->execute("DELETE FROM folders WHERE id=?1", folder_id); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return write_undo(w, std::move(undo), "Deleted a folder", "you", now);
  });
}

}  // namespace quorvix::db
