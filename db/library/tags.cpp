/*
 * Keeps a product's tags and the keyword_tags rows that tie them to keywords. Callers name tracked
 * rows, and the statements translate these through queries to keywords, so a change reaches the
 * other tracked rows of the same keyword too. Merging, deleting and toggling first snapshot the
 * rows they are about to change and store the undo entry in the same write. The functions that
 * take a Writer or a Connection run inside a transaction the caller has open; those that take a Db
 * open their own.
 */
#include "db/library/tags.h"
#include "core/try.h"

#include <utility>

#include "core/unicode.h"
#include "db/rows.h"
#include "db/undo.h"

namespace quorvix::db {

namespace {

// An ignored insert returns no row, so the id is read afterwards with kFindTag, which serves a new
// tag and an existing one alike.
constexpr std::string_view kAddTag = "INSERT OR IGNORE INTO tags (product_id,name) VALUES (?1,?2)";
// The name column compares with NOCASE, so this finds the tag whatever the letter case.
constexpr std::string_view kFindTag = "SELECT id FROM tags WHERE product_id=?1 AND name=?2";
constexpr std::string_view kNewTag =
    "INSERT INTO tags (product_id,name) VALUES (?1,?2) RETURNING id";
constexpr std::string_view kTagOf = "SELECT product_id,name FROM tags WHERE id=?1";
// Leaving out the tag itself lets a rename from "work" to "Work" count as a plain rename, not as a
// merge of the tag into itself.
constexpr std::string_view kOtherTag =
    "SELECT id FROM tags WHERE product_id=?1 AND name=?2 AND id<>?3";
// OR IGNORE passes over keywords both tags have: merging a tag on keywords 3 and 5 into one on 5
// and 8 leaves the target with 3, 5 and 8.
constexpr std::string_view kMerge =
    "INSERT OR IGNORE INTO keyword_tags SELECT ?1,keyword_id FROM keyword_tags WHERE tag_id=?2";
constexpr std::string_view kDeleteTag = "DELETE FROM tags WHERE id=?1";
constexpr std::string_view kRename = "UPDATE tags SET name=?2 WHERE id=?1";
constexpr std::string_view kTagName = "SELECT name FROM tags WHERE id=?1";
// A tracked id with no row selects nothing and so inserts nothing. Two tracked rows of one keyword
// lead to the same pair, and the second insert is ignored.
constexpr std::string_view kTagOn =
    "INSERT OR IGNORE INTO keyword_tags SELECT ?1,q.keyword_id FROM tracked t JOIN queries q ON "
    "q.id=t.query_id WHERE t.id=?2";
// For a missing tracked row the subquery is NULL, which equals no keyword, so nothing is deleted.
constexpr std::string_view kTagOff =
    "DELETE FROM keyword_tags WHERE tag_id=?1 AND keyword_id=(SELECT q.keyword_id FROM tracked t "
    "JOIN queries q ON q.id=t.query_id WHERE t.id=?2)";
// CROSS JOIN keeps the keyword's queries outermost: left to the planner, it walks all of the
// product's tracked rows once per tagged keyword.
constexpr std::string_view kProductTags =
    "SELECT t.id,t.name,(SELECT count(*) FROM keyword_tags k WHERE k.tag_id=t.id AND EXISTS "
    "(SELECT 1 FROM queries q CROSS JOIN tracked x ON x.query_id=q.id WHERE "
    "x.product_id=t.product_id AND q.keyword_id=k.keyword_id)) FROM tags t WHERE t.product_id=?1 "
    "ORDER BY t.name";

// The limit counts code points, not bytes: 40 letters of two bytes each still pass. The answer is
// a view into the caller's text and must not outlive it.
DbResult<std::string_view> checked_new_name(std::string_view name) {
  const std::string_view trimmed = core::trim_white_space(name);
  const std::size_t n = core::code_point_count(trimmed);
  if (n == 0 || n > kTagMaxChars) {
    return std::unexpected(DbError::invalid("A tag has 1 to 40 characters."));
  }
  return trimmed;
}

DbResult<void> set_rows(Writer& w, std::int64_t tag_id, std::span<const std::int64_t> tracked_ids,
                        bool on) {
  for (std::int64_t id : tracked_ids) {
    if (auto done = w->execute(on ? kTagOn : kTagOff, tag_id, id); !done) return done;
  }
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Tag& tag) {
  j = nlohmann::ordered_json{{"id", tag.id}, {"name", tag.name}, {"count", tag.count}};
}

DbResult<std::int64_t> add_tag(Db& db, std::int64_t product_id, std::string_view name) {
  // Checked before the write starts, so a bad name never opens a transaction.
  QUORVIX_TRY_LET(trimmed, checked_new_name(name));
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    QUORVIX_TRY(w->execute(kAddTag, product_id, trimmed));
    return w->query_one<std::int64_t>(kFindTag, product_id, trimmed);
  });
}

DbResult<void> rename_tag(Db& db, std::int64_t tag_id, std::string_view name, std::int64_t now) {
  const std::string_view trimmed = core::trim_white_space(name);
  return db.write([&](Writer& w) -> DbResult<void> {
    QUORVIX_TRY_LET(tag, w->query_optional<std::int64_t, std::string>(kTagOf, tag_id));
    if (!tag) return std::unexpected(DbError::not_found());
    const auto& [product_id, old_name] = *tag;
    if (trimmed.empty()) return std::unexpected(DbError::invalid("Give it a name."));
    QUORVIX_TRY_LET(other, w->query_optional<std::int64_t>(kOtherTag, product_id, trimmed, tag_id));
    // No other tag has the name, so the row keeps its id and its keywords.
    if (!other) return w->execute(kRename, tag_id, trimmed);

    Undo undo;
    // Both snapshots must precede the merge and the delete, or the old tag and its keyword rows
    // would be gone before they were saved.
    if (auto snap = undo_snapshot(w, undo, "tags", "id=?1", tag_id); !snap) return snap;
    if (auto snap = undo_snapshot(w, undo, "keyword_tags", "tag_id=?1", tag_id); !snap) {
      return snap;
    }
    // The surviving tag keeps its own id and spelling; the new name served just to find it.
    if (auto merged = merge_tag_keywords(w, *other, tag_id); !merged) return merged;
    if (auto gone = w->execute(kDeleteTag, tag_id); !gone) return gone;
    QUORVIX_TRY(write_undo(w, std::move(undo), "Merged the tag " + old_name, "you", now));
    return {};
  });
}

DbResult<void> merge_tag_keywords(Writer& w, std::int64_t into_tag, std::int64_t from_tag) {
  return w->execute(kMerge, into_tag, from_tag);
}

DbResult<std::int64_t> delete_tag(Db& db, std::int64_t tag_id, std::int64_t now) {
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    QUORVIX_TRY_LET(name, w->query_optional<std::string>(kTagName, tag_id));
    if (!name) return std::unexpected(DbError::not_found());
    Undo undo;
    QUORVIX_TRY(undo_snapshot(w, undo, "tags", "id=?1", tag_id));
    QUORVIX_TRY(undo_snapshot(w, undo, "keyword_tags", "tag_id=?1", tag_id));
    QUORVIX_TRY(w->execute(kDeleteTag, tag_id));
    return write_undo(w, std::move(undo), "Deleted the tag " + *name, "you", now);
  });
}

DbResult<void> set_keyword_tag(Db& db, std::int64_t tag_id,
                               std::span<const std::int64_t> tracked_ids, bool on) {
  return db.write([&](Writer& w) { return set_rows(w, tag_id, tracked_ids, on); });
}

DbResult<std::vector<Tag>> product_tags(Db& db, std::int64_t product_id) {
  return db.read([&](Connection& r) { return product_tags_in(r, product_id); });
}

// Takes a Connection so that code already inside a read or a write can list the tags without
// opening another transaction.
DbResult<std::vector<Tag>> product_tags_in(Connection& c, std::int64_t product_id) {
  QUORVIX_TRY_LET(st, c.prepare(kProductTags));
  QUORVIX_TRY(st.bind(1, product_id));
  return read_rows(st, [](const Statement& row) -> DbResult<Tag> {
    QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::string, std::int64_t>()));
    auto& [id, name, count] = cells;
    return Tag{id, std::move(name), count};
  });
}

DbResult<std::int64_t> toggle_tag(Db& db, std::int64_t product_id, std::string_view name,
                                  std::span<const std::int64_t> tracked_ids, bool on,
                                  std::string_view by, std::int64_t now) {
  const std::string_view trimmed = core::trim_white_space(name);
  // One write: a failure leaves neither a new tag nor an undo entry behind.
  return db.write([&](Writer& w) -> DbResult<std::int64_t> {
    QUORVIX_TRY_LET(found, w->query_optional<std::int64_t>(kFindTag, product_id, trimmed));
    Undo undo;
    std::int64_t tag_id = 0;
    if (found) {
      tag_id = *found;
      // The snapshot can bring back rows that were taken off but cannot drop rows that were added,
      // so the tag's rows are also listed for removal. With keywords 3 and 5 tagged and 8 being
      // added, the entry holds 3 and 5 plus the removal by tag_id.
      QUORVIX_TRY(undo_snapshot(w, undo, "keyword_tags", "tag_id=?1", tag_id));
      undo.remove.push_back({"keyword_tags", "tag_id", {tag_id}});
    } else {
      // Comes before the length check, so taking off an unknown tag is NotFound even when its name
      // is too long.
      if (!on) return std::unexpected(DbError::not_found());
      QUORVIX_TRY_LET(checked, checked_new_name(trimmed));
      auto made = w->query_one<std::int64_t>(kNewTag, product_id, checked);
      if (!made) return made;
      tag_id = *made;
      // The tag did not exist before, so undoing means removing it; there are no earlier keyword
      // rows to save.
      undo_remove(undo, "tags", {tag_id});
    }
    const std::string label =
        std::string(on ? "Added the tag " : "Took off the tag ") + std::string(trimmed);
    auto entry = write_undo(w, std::move(undo), label, by, now);
    if (!entry) return entry;
    // The rows change last, after the snapshot above has recorded their earlier state.
    QUORVIX_TRY(set_rows(w, tag_id, tracked_ids, on));
    return entry;
  });
}

}  // namespace quorvix::db
