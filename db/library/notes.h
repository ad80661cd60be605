#pragma once

// Dated notes on a product, or on one keyword of a product, shown as markers in the
// keyword history.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

struct Note {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> keyword_id;  // none: a note on the whole product
  std::int64_t day = 0;
  std::string text;
  std::string by;

  bool operator==(const Note&) const = default;
};

struct AddedNote {
  std::int64_t id = 0;
  std::optional<std::int64_t> undo;  // the entry written for an author other than "you"
};

// Stores the trimmed text and answers the note's id; an undo entry only when `by` is not
// "you". Invalid "Write something first." for a blank text.
DbResult<AddedNote> add_note(Db& db, std::int64_t product_id,
                             std::optional<std::int64_t> keyword_id, std::int64_t day,
                             std::string_view text, std::string_view by, std::int64_t now);

// Changes the day and the trimmed text. Invalid for a blank text, NotFound for a missing note.
DbResult<void> edit_note(Db& db, std::int64_t note_id, std::int64_t day, std::string_view text);

// Deletes the note with an undo entry by "you"; answers the undo id.
DbResult<std::int64_t> delete_note(Db& db, std::int64_t note_id, std::int64_t now);

}  // namespace quorvix::db
