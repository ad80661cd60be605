/*
 * Records changes as undo entries in undo_log and plays them back. A caller collects an Undo by
 * snapshotting rows before it alters them and listing the ids of rows it adds; write_undo then
 * stores it as JSON text. apply_undo claims the entry, parses that text, deletes the listed rows
 * and upserts the saved ones. Table and column names cannot be bound as SQL parameters, so on
 * replay they are checked against kUndoTables and the table's real columns before they are quoted
 * into a statement, while ids and row values are bound.
 */
#include "db/undo.h"
#include "core/try.h"

#include "core/unicode.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

namespace quorvix::db {

namespace {

using nlohmann::json;

// Every table that a change which can be taken back records or removes rows of.
constexpr std::array<std::string_view, 10> kUndoTables = {
    "annotations",       "draft_versions", "drafts", "folders", "keyword_tags",
    "product_countries", "products",       "rivals", "tags",    "tracked",
};

// Wraps a name in double quotes and doubles each quote inside it, as SQL requires: a"b becomes
// "a""b". Without the doubling, the name would end at its inner quote.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

DbError misuse(std::string text) { return DbError::sql(SQLITE_MISUSE, std::move(text)); }

// Shared by the parser and the replay, so text of the wrong shape and a well-formed entry naming
// an unknown table or column both come back as a JSON error.
DbError bad_undo(std::string_view what) {
  return DbError::json(fmt::format("the undo entry does not read: {}", what));
}

// The real columns of an undoable table, read once per apply.
class ColumnCache {
 public:
  explicit ColumnCache(Connection& w) : w_(w) {}

  // The set stays owned by the cache. The pointer remains good while the cache lives, because a
  // std::map does not move its nodes when other tables are added.
  DbResult<const std::set<std::string>*> columns(std::string_view table) {
    if (!is_undo_table(table)) {
      return std::unexpected(bad_undo(
          fmt::format("{} is not a table that can be restored", json(std::string(table)).dump())));
    }
    auto found = cache_.find(table);
    if (found != cache_.end()) return &found->second;
    QUORVIX_TRY_LET(st, w_.prepare("SELECT name FROM pragma_table_info(?1)"));
    if (auto b = st.bind(1, table); !b) return std::unexpected(std::move(b.error()));
    std::set<std::string> names;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) break;
      QUORVIX_TRY_LET(name, st.get<std::string>(0));
      names.insert(std::move(name));
    }
    return &cache_.emplace(std::string(table), std::move(names)).first->second;
  }

 private:
  Connection& w_;
  // std::less<> lets find take the string_view directly, without building a std::string for the
  // lookup.
  std::map<std::string, std::set<std::string>, std::less<>> cache_;
};

// Turns a parsed JSON value back into an SQLite value, the reverse of what snapshot_rows does.
// Booleans become 1 or 0, since SQLite has no boolean storage class.
DbResult<void> bind_json(Statement& st, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return st.bind(index, std::nullopt);
    case json::value_t::boolean:
      return st.bind(index, value.get<bool>() ? std::int64_t{1} : std::int64_t{0});
    case json::value_t::number_integer:
      return st.bind(index, value.get<std::int64_t>());
    // The parser gives non-negative whole numbers this type, so a saved 5 returns through here and
    // not through number_integer. Values up to 9223372036854775807 keep their integer form; larger
    // ones do not fit SQLite's signed 64 bits and are bound as doubles.
    case json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return st.bind(index, static_cast<std::int64_t>(u));
      }
      return st.bind(index, static_cast<double>(u));
    }
    case json::value_t::number_float:
      return st.bind(index, value.get<double>());
    case json::value_t::string:
      return st.bind(index, value.get_ref<const std::string&>());
    // Arrays and objects are bound as their JSON text. snapshot_rows does not produce either, so
    // they can only come from an entry written some other way.
    default:
      return st.bind(index, value.dump());
  }
}

}  // namespace

// The match is exact and case-sensitive: "tags" passes and "Tags" does not, although SQLite itself
// would treat both as the same table.
bool is_undo_table(std::string_view table) {
  return std::ranges::find(kUndoTables, table) != kUndoTables.end();
}

namespace detail {

DbResult<Statement> prepare_snapshot(Connection& w, std::string_view table,
                                     std::string_view condition, int parameters) {
  if (!is_undo_table(table)) return std::unexpected(misuse(fmt::format("undo: {}", table)));
  // Only the table name is checked and quoted. The condition enters the SQL as it stands, so
  // callers must pass fixed SQL there and hand over values as arguments.
  auto st = w.prepare(fmt::format("SELECT * FROM {} WHERE {}", quote_identifier(table), condition));
  if (!st) return st;
  // SQLite answers the highest parameter number here, not the number of places used: "a=?1 OR
  // b=?1" counts as 1. A mismatch is caught before binding, as an unbound parameter would read as
  // NULL and the snapshot could silently miss rows.
  if (sqlite3_bind_parameter_count(st->raw()) != parameters) {
    return std::unexpected(misuse("undo: wrong number of parameters"));
  }
  return st;
}

// Steps through the bound select and turns each row into a JSON object keyed by column name. It
// uses the raw handle because the storage class can differ from row to row and is known only after
// a step. This must run before the caller changes the rows, or the new values would be saved.
DbResult<void> snapshot_rows(Statement& select, Undo& undo, std::string_view table) {
  sqlite3_stmt* raw = select.raw();
  int n = sqlite3_column_count(raw);
  std::vector<json> rows;
  while (true) {
    QUORVIX_TRY_LET(more, select.step());
    if (!more) break;
    json row = json::object();
    for (int c = 0; c < n; ++c) {
      std::string name = sqlite3_column_name(raw, c);
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER:
          row[name] = static_cast<std::int64_t>(sqlite3_column_int64(raw, c));
          break;
        case SQLITE_FLOAT: {
          double d = sqlite3_column_double(raw, c);
          // JSON has no notation for infinity or NaN, so such a value is recorded as null.
          row[name] = std::isfinite(d) ? json(d) : json(nullptr);
          break;
        }
        case SQLITE_TEXT: {
          // The text is fetched before its length, so that the byte count refers to the UTF-8
          // form. Passing the length also keeps text that contains a zero byte whole.
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          std::string text(p == nullptr ? "" : p,
                           static_cast<std::size_t>(sqlite3_column_bytes(raw, c)));
          // The JSON library throws when it dumps invalid UTF-8. Refusing the text here turns that
          // into an ordinary error, before undo_text gets to see it.
          if (!core::is_valid_utf8(text)) {
            return std::unexpected(
                DbError::sql(SQLITE_MISMATCH, fmt::format("invalid UTF-8 in {}.{}", table, name)));
          }
          row[name] = std::move(text);
          break;
        }
        default:  // NULL, and BLOB, which no undoable table holds
          row[name] = nullptr;
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  // A condition that matches nothing leaves the Undo unchanged, so no item with an empty row list
  // is recorded.
  if (!rows.empty()) undo.restore.push_back({std::string(table), std::move(rows)});
  return {};
}

}  // namespace detail

void undo_remove(Undo& undo, std::string_view table, std::vector<std::int64_t> ids) {
  if (ids.empty()) return;
  undo.remove.push_back({std::string(table), "id", std::move(ids)});
}

// Removing tags 4 and 5 and restoring nothing gives {"restore":[],"remove":[["tags","id",[4,5]]]}.
// The order inside each array is what read_undo_text checks by position, so both must change
// together.
std::string undo_text(const Undo& undo) {
  json restore = json::array();
  for (const auto& item : undo.restore) {
    restore.push_back(json::array({item.table, item.rows}));
  }
  json remove = json::array();
  for (const auto& item : undo.remove) {
    remove.push_back(json::array({item.table, item.column, item.ids}));
  }
  // "restore" first: a plain json object would sort the keys the other way round.
  return fmt::format(R"({{"restore":{},"remove":{}}})", restore.dump(), remove.dump());
}

// Checks the shape only; whether the tables and columns exist is left to apply_undo_in. The false
// passed to parse makes broken text yield a discarded value instead of an exception.
DbResult<Undo> read_undo_text(std::string_view text) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(bad_undo("not JSON"));
  if (!doc.is_object() || !doc.contains("restore") || !doc.contains("remove")) {
    return std::unexpected(bad_undo("\"restore\" and \"remove\" are required"));
  }
  const json& restore = doc["restore"];
  const json& remove = doc["remove"];
  if (!restore.is_array() || !remove.is_array()) {
    return std::unexpected(bad_undo("\"restore\" and \"remove\" must be arrays"));
  }
  Undo undo;
  for (const json& item : restore) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string() || !item[1].is_array()) {
      return std::unexpected(bad_undo("a restore item is not [table, rows]"));
    }
    UndoRestore out{item[0].get<std::string>(), {}};
    for (const json& row : item[1]) {
      // An empty object is refused because the replay builds its column list from the keys, and an
      // INSERT with an empty list is not valid SQL.
      if (!row.is_object() || row.empty()) {
        return std::unexpected(bad_undo("a row to restore is not an object with columns"));
      }
      out.rows.push_back(row);
    }
    undo.restore.push_back(std::move(out));
  }
  for (const json& item : remove) {
    if (!item.is_array() || item.size() != 3 || !item[0].is_string() || !item[1].is_string() ||
        !item[2].is_array()) {
      return std::unexpected(bad_undo("a remove item is not [table, column, ids]"));
    }
    UndoRemove out{item[0].get<std::string>(), item[1].get<std::string>(), {}};
    for (const json& id : item[2]) {
      if (id.is_number_integer()) {
        out.ids.push_back(id.get<std::int64_t>());
      } else if (id.is_number_unsigned() &&
                 id.get<std::uint64_t>() <=
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.ids.push_back(static_cast<std::int64_t>(id.get<std::uint64_t>()));
      } else {
        return std::unexpected(bad_undo("an id to remove is not a whole number"));
      }
    }
    undo.remove.push_back(std::move(out));
  }
  return undo;
}

DbResult<std::int64_t> write_undo(Writer& w, Undo undo, std::string_view label, std::string_view by,
                                  std::int64_t now) {
  // The log has no index on its time: the whole-table prune runs only when the oldest entry
  // (by id, read at once) has aged out, not on every write.
  QUORVIX_TRY_LET(oldest,
                  w->query_optional<std::int64_t>("SELECT at FROM undo_log ORDER BY id LIMIT 1"));
  // Both comparisons are strict. With now at 10000000 the limit is 7408000: an entry from 7407999
  // goes and one from 7408000 stays. Used entries are pruned as well, and an empty log skips this
  // step.
  if (oldest && *oldest < now - kUndoKeepSecs) {
    if (auto pruned = w->execute("DELETE FROM undo_log WHERE at<?1", now - kUndoKeepSecs);
        !pruned) {
      return std::unexpected(std::move(pruned.error()));
    }
  }
  return w->query_one<std::int64_t>(
      "INSERT INTO undo_log (at,label,by,data) VALUES (?1,?2,?3,?4) RETURNING id", now, label, by,
      undo_text(undo));
}

// Leaves the data column unread, so a damaged entry is still listed and fails only when applied.
// There is no age filter either: an entry past its keeping time can show until a later write
// prunes it.
DbResult<std::vector<UndoEntry>> undo_entries(Db& db) {
  return db.read([](Connection& r) -> DbResult<std::vector<UndoEntry>> {
    QUORVIX_TRY_LET(
        st,
        r.prepare("SELECT id,at,label,by FROM undo_log WHERE used=0 ORDER BY id DESC LIMIT ?1"));
    if (auto b = st.bind(1, kUndoListed); !b) return std::unexpected(std::move(b.error()));
    std::vector<UndoEntry> entries;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) break;
      QUORVIX_TRY_LET(row, st.row<std::int64_t, std::int64_t, std::string, std::string>());
      auto& [id, at, label, by] = row;
      entries.push_back({id, at, std::move(label), std::move(by)});
    }
    return entries;
  });
}

namespace {

// Must run inside a transaction. The UPDATE marks the entry used and fetches its data in one
// statement, so a second call with the same id finds nothing. A later error has to roll that mark
// back along with any rows already changed.
DbResult<void> apply_undo_in(Connection& w, std::int64_t id) {
  QUORVIX_TRY_LET(data,
                  w.query_optional<std::string>(
                      "UPDATE undo_log SET used=1 WHERE id=?1 AND used=0 RETURNING data", id));
  if (!data) return std::unexpected(DbError::not_found());
  QUORVIX_TRY_LET(undo, read_undo_text(*data));

  ColumnCache columns(w);
  // Removing first frees unique values held by added rows before old rows claim them again, and a
  // row named in both lists ends up restored. An id already gone matches nothing, which is not an
  // error.
  for (const auto& item : undo.remove) {
    QUORVIX_TRY_LET(known, columns.columns(item.table));
    if (!(known)->contains(item.column)) {
      return std::unexpected(
          bad_undo(fmt::format("{} has no column {}", item.table, json(item.column).dump())));
    }
    std::string sql = fmt::format("DELETE FROM {} WHERE {}=?1", quote_identifier(item.table),
                                  quote_identifier(item.column));
    for (std::int64_t row_id : item.ids) {
      if (auto done = w.execute(sql, row_id); !done) return done;
    }
  }

  for (const auto& item : undo.restore) {
    QUORVIX_TRY_LET(known, columns.columns(item.table));
    for (const json& row : item.rows) {
      // json objects keep their keys in ascending byte order: the column order.
      std::string names, places, sets;
      int n = 0;
      for (const auto& [column, value] : row.items()) {
        // A column dropped or renamed since the snapshot fails the whole entry here, rather than
        // restoring part of a row.
        if (!(known)->contains(column)) {
          return std::unexpected(
              bad_undo(fmt::format("{} has no column {}", item.table, json(column).dump())));
        }
        std::string quoted = quote_identifier(column);
        if (n > 0) {
          names += ',';
          places += ',';
          sets += ',';
        }
        ++n;
        names += quoted;
        places += fmt::format("?{}", n);
        sets += fmt::format("{}=excluded.{}", quoted, quoted);
      }
      // A row with keys id and name gives columns "id","name", places ?1,?2 and a SET for both. A
      // deleted row is inserted again and an altered one is overwritten in place; REPLACE would
      // delete it first and could set off cascades. Columns missing from the saved row take their
      // default on insert and keep their current value on update.
      QUORVIX_TRY_LET(
          st, w.prepare(fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT DO UPDATE SET {}",
                                    quote_identifier(item.table), names, places, sets)));
      int index = 0;
      // Walks the unchanged object a second time in the same order, so value n meets the place ?n
      // built above.
      for (const auto& [column, value] : row.items()) {
        if (auto b = bind_json(st, ++index, value); !b) return b;
      }
      if (auto done = st.run(); !done) return done;
    }
  }
  return {};
}

}  // namespace

DbResult<void> apply_undo(Db& db, std::int64_t id) {
  return db.write([id](Writer& w) { return apply_undo_in(*w, id); });
}

}  // namespace quorvix::db
