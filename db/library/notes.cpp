/*
 * Adds, edits and deletes rows of the annotations table, each in one db.write call. New and edited
 * text first passes checked_text, so blank text is refused before a write starts. Undo entries are
 * written inside the same call as the change they reverse.
 */
#include "db/library/notes.h"
#include "core/try.h"

#include <utility>

#include "core/unicode.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

constexpr std::string_view kAddNote =
    "INSERT INTO annotations (product_id,keyword_id,day,text,by) VALUES (?1,?2,?3,?4,?5) "
    "RETURNING id";
constexpr std::string_view kEditNote = "UPDATE annotations SET day=?2,text=?3 WHERE id=?1";
constexpr std::string_view kDeleteNote = "DELETE FROM annotations WHERE id=?1";

// The result is a view into the caller's text, not a copy, so that text must outlive its use in
// the write.
DbResult<std::string_view> checked_text(std::string_view text) {
  const std::string_view trimmed = core::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(DbError::invalid("Write something first."));
  return trimmed;
}

}  // namespace

DbResult<AddedNote> add_note(Db& db, std::int64_t product_id,
                             std::optional<std::int64_t> keyword_id, std::int64_t day,
                             std::string_view text, std::string_view by, std::int64_t now) {
  auto trimmed = checked_text(text);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  return db.write([&](Writer& w) -> DbResult<AddedNote> {
    // RETURNING hands back the new id from the insert itself, and the undo entry needs it to name
    // the row to remove.
    QUORVIX_TRY_LET(
        id, w->query_one<std::int64_t>(kAddNote, product_id, keyword_id, day, *trimmed, by));
    AddedNote added{.id = id, .undo = std::nullopt};
    // Notes the user writes on the page need no undo; an assistant's can be taken back.
    if (by != "you") {
      Undo undo;
      undo_remove(undo, "annotations", {id});
      QUORVIX_TRY_LET(entry, write_undo(w, std::move(undo), "Added a note", by, now));
      added.undo = entry;
    }
    return added;
  });
}

DbResult<void> edit_note(Db& db, std::int64_t note_id, std::int64_t day, std::string_view text) {
  QUORVIX_TRY_LET(trimmed, checked_text(text));
  return db.write([&](Writer& w) -> DbResult<void> {
    if (auto edited = w->execute(kEditNote, note_id, day, trimmed); !edited) return edited;
    // SQLite counts matched rows even when the values stay the same, so saving an unchanged note
    // is not NotFound.
    if (w->changes() == 0) return std::unexpected(DbError::not_found());
    return {};
  });
}

DbResult<std::int64_t> delete_note(Db& db, std::int64_t note_id, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    Undo undo;
    // The snapshot must come before the delete, while the row is still there to be copied.
    QUORVIX_TRY(undo_snapshot(w, undo, "annotations", "id=?1", note_id));
    QUORVIX_TRY(w->execute(kDeleteNote, note_id));
    return write_undo(w, std::move(undo), "Deleted a note", "you", now);
  });
}

}  // namespace quorvix::db
