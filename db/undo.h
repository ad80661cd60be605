#pragma once

// The undo log: each change that can be taken back stores, in its own transaction, the
// whole rows it is about to alter or delete and the ids of the rows it adds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// Rows to put back as they were; each row maps every column name to its JSON value.
struct UndoRestore {
  std::string table;
  std::vector<nlohmann::json> rows;
};

// Rows to delete: every row of `table` whose `column` equals one of `ids`.
struct UndoRemove {
  std::string table;
  std::string column;
  std::vector<std::int64_t> ids;
};

struct Undo {
  std::vector<UndoRestore> restore;
  std::vector<UndoRemove> remove;
};

struct UndoEntry {
  std::int64_t id = 0;
  std::int64_t at = 0;
  std::string label;
  std::string by;
};

inline constexpr std::int64_t kUndoKeepSecs = 2'592'000;  // 30 days
inline constexpr std::int64_t kUndoListed = 50;

// The tables whose rows an undo entry may hold. Only these names reach SQL text.
bool is_undo_table(std::string_view table);

namespace detail {
DbResult<void> snapshot_rows(Statement& select, Undo& undo, std::string_view table);
DbResult<Statement> prepare_snapshot(Connection& w, std::string_view table,
                                     std::string_view condition, int parameters);
}  // namespace detail

// Records the rows of `table` that match `condition` (SQL with ?1, ?2, ... bound to
// `args`) before they change, inside the caller's transaction.
template <class... A>
DbResult<void> undo_snapshot(Writer& w, Undo& undo, std::string_view table,
                             std::string_view condition, const A&... args) {
  QUORVIX_TRY_LET(select,
                  detail::prepare_snapshot(*w, table, condition, static_cast<int>(sizeof...(A))));
  if (auto bound = select.bind_all(args...); !bound) return bound;
  return detail::snapshot_rows(select, undo, table);
}

// Adds the removal (table, "id", ids); an empty list adds nothing.
void undo_remove(Undo& undo, std::string_view table, std::vector<std::int64_t> ids);

// The stored form: {"restore":[[table,[rows]]],"remove":[[table,column,[ids]]]}.
std::string undo_text(const Undo& undo);
DbResult<Undo> read_undo_text(std::string_view text);

// Deletes entries older than 30 days, then writes this one inside the caller's
// transaction; answers its id.
DbResult<std::int64_t> write_undo(Writer& w, Undo undo, std::string_view label, std::string_view by,
                                  std::int64_t now);

// The 50 newest entries not taken back, newest first.
DbResult<std::vector<UndoEntry>> undo_entries(Db& db);

// Takes an entry back in one transaction: removals first, then restores. NotFound when
// no entry with that id is left to take back.
DbResult<void> apply_undo(Db& db, std::int64_t id);

}  // namespace quorvix::db
