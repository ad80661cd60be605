/*
 * Wraps SQLite handles so that statements and connections clean up after themselves and failures
 * come back as DbError values. Connection::prepare lends out a compiled statement, from the cache
 * when its text is there and free; the caller binds, steps and reads columns through Statement,
 * whose release gives it back reset and without bindings. Both sides share the cache entry's
 * in_use flag, which keeps a statement from being lent twice or evicted while borrowed. A
 * Statement points into its connection's cache, so it must be gone before the connection closes.
 */
#include "db/sqlite.h"
#include "core/try.h"

#include <sqlite3.h>

#include <limits>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

namespace quorvix::db {

namespace detail {

// The cache owns stmt; a Statement only borrows it, and in_use is true from prepare until release.
struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  std::uint64_t last_use = 0;
  bool in_use = false;
};

// is_transparent lets the cache be searched with a string_view without building a std::string.
// This works because the standard gives equal texts the same hash in both types.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Held through a unique_ptr, so its address stays the same when the Connection moves and the owner
// pointers in statements remain valid.
struct ConnectionImpl {
  sqlite3* db = nullptr;
  // Node-based, so entries stay put while statements borrowed from them are in use.
  std::unordered_map<std::string, CachedStatement, StringHash, std::equal_to<>> cache;
  // A counter, not a clock: each loan from the cache takes the next number, so the smallest
  // last_use is the least recently lent.
  std::uint64_t uses = 0;

  ~ConnectionImpl() {
    for (auto& [sql, entry] : cache) sqlite3_finalize(entry.stmt);
    // Waits for any statement still alive outside the cache instead of failing.
    if (db != nullptr) sqlite3_close_v2(db);
  }

  // Drops the free entry with the smallest last_use: with stamps 5 (in use), 7 and 9, the 7 goes.
  // When every entry is in use nothing is dropped, and the cache grows past its usual size until
  // later.
  void evict_one() {
    auto oldest = cache.end();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->second.in_use) continue;
      if (oldest == cache.end() || it->second.last_use < oldest->second.last_use) oldest = it;
    }
    if (oldest == cache.end()) return;
    sqlite3_finalize(oldest->second.stmt);
    cache.erase(oldest);
  }
};

}  // namespace detail

namespace {

// Reads the error of the most recent call on this handle, so it must run before any other call
// replaces it.
DbError error_of(sqlite3* db) {
  return DbError::sql(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// For failures that have no connection to ask; the text is SQLite's general one for the code.
DbError error_of_code(int rc) { return DbError::sql(rc, sqlite3_errstr(rc)); }

constexpr std::string_view storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

constexpr std::string_view pragma_statement(PragmaSetting setting) {
  switch (setting) {
    case PragmaSetting::ForeignKeysOn:
      return "PRAGMA foreign_keys=1";
    case PragmaSetting::PageCache16000KiB:
      // A negative cache_size counts KiB rather than pages, so the size does not depend on the
      // page size.
      return "PRAGMA cache_size=-16000";
    case PragmaSetting::TempStoreMemory:
      return "PRAGMA temp_store=memory";
    case PragmaSetting::JournalModeWal:
      return "PRAGMA journal_mode=wal";
    case PragmaSetting::SynchronousNormal:
      return "PRAGMA synchronous=normal";
  }
  return {};
}

}  // namespace

// Only the folder's links are resolved. SQLITE_OPEN_NOFOLLOW refuses links in the path, so a
// database in a linked folder still opens, while a file name that is itself a link stays visible
// and is refused. With /data/link leading to /srv/db, /data/link/a.db becomes /srv/db/a.db.
std::filesystem::path absolute_path(const std::filesystem::path& path) {
  if (!path.has_parent_path() || !path.has_filename()) return path;
  std::error_code ec;
  auto folder = std::filesystem::canonical(path.parent_path(), ec);
  if (ec) return path;
  return folder / path.filename();
}

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Gives back the statement held so far; otherwise its entry would stay marked in use, or an
    // uncached one would leak.
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    entry_ = std::exchange(other.entry_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Does nothing on a moved-from or already released statement, so the destructor and move
// assignment can both call it.
void Statement::release() {
  if (stmt_ == nullptr) return;
  if (entry_ != nullptr) {
    // The reset comes first, since SQLite refuses to change the bindings of a statement in
    // mid-run. Its result is ignored because it only repeats the error of the last step.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    entry_->in_use = false;
  } else {
    // A statement outside the cache has no other owner, so it ends here.
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  entry_ = nullptr;
  owner_ = nullptr;
}

DbError Statement::error() const { return error_of(sqlite3_db_handle(stmt_)); }

DbResult<void> Statement::bind_null(int index) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) return std::unexpected(error());
  return {};
}

DbResult<void> Statement::bind_int64(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

DbResult<void> Statement::bind_double(int index, double value) {
  if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

DbResult<void> Statement::bind_text(int index, std::string_view value) {
  // A null pointer would bind NULL; an empty text must stay an empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go as soon as this
  // returns.
  if (int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      rc != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

DbResult<void> Statement::bind_borrowed(int index, std::string_view value) {
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_STATIC keeps only the pointer. run() and reset() leave the binding in place, so the
  // text must outlive them too, until release or a new binding at this index.
  if (int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_STATIC, SQLITE_UTF8);
      rc != SQLITE_OK) {
    return std::unexpected(error());
  }
  return {};
}

DbResult<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // sqlite3_bind_blob binds NULL for an empty buffer; an empty list is an empty BLOB.
  int rc = value.empty()
               ? sqlite3_bind_zeroblob(stmt_, index, 0)
               : sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(error());
  return {};
}

DbResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Taken before the reset, which is a further call on the same connection. The reset then leaves
  // the statement ready to be bound and run again.
  DbError e = error();
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(e));
}

DbResult<void> Statement::run() {
  for (;;) {
    QUORVIX_TRY_LET(more, step());
    if (!more) break;
  }
  // Without this the next binding would fail, as for a caller that runs one statement for many
  // ids. The bindings themselves are kept.
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

namespace {
// Gives a text such as "column 1 (kind) holds NULL where TEXT was expected".
DbError type_error(sqlite3_stmt* stmt, int column, std::string_view wanted) {
  const char* name = sqlite3_column_name(stmt, column);
  return DbError::sql(SQLITE_MISMATCH,
                      fmt::format("column {} ({}) holds {} where {} was expected", column,
                                  name != nullptr ? name : "?",
                                  storage_name(sqlite3_column_type(stmt, column)), wanted));
}
}  // namespace

DbError Statement::out_of_range(int column) const {
  return DbError::sql(SQLITE_RANGE, fmt::format("column {} is out of range", column));
}

// The type is tested first because SQLite would otherwise convert silently: the text 'abc' would
// read as 0.
DbResult<std::int64_t> Statement::get_int64(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) {
    return std::unexpected(type_error(stmt_, column, "INTEGER"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

DbResult<double> Statement::get_double(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  // An INTEGER is accepted as well, since a whole number may be stored as one: 4 reads as 4.0.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return std::unexpected(type_error(stmt_, column, "REAL"));
  }
  return sqlite3_column_double(stmt_, column);
}

DbResult<std::string> Statement::get_text(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) {
    return std::unexpected(type_error(stmt_, column, "TEXT"));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, so the size is that of the UTF-8 text just fetched. Using it
  // keeps zero bytes inside the text.
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  return data != nullptr ? std::string(data, size) : std::string();
}

DbResult<Blob> Statement::get_blob(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) {
    return std::unexpected(type_error(stmt_, column, "BLOB"));
  }
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  // SQLite gives a null pointer for a BLOB of length zero, which becomes an empty Blob, not an
  // error.
  return data != nullptr ? Blob(data, data + size) : Blob();
}

// ---- Connection

Connection::Connection(std::unique_ptr<detail::ConnectionImpl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete
// ConnectionImpl to delete it, and the header only declares it.
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

DbResult<Connection> Connection::open(const std::filesystem::path& path, bool read_only) {
  const int flags = read_only ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW)
                              : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                 SQLITE_OPEN_NOFOLLOW);
  // SQLite's memory statistics take a global lock on every allocation and nothing reads them;
  // off before the library starts, which the first open does.
  static const bool statistics_off = [] {
    return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  }();
  (void)statistics_off;
  auto impl = std::make_unique<detail::ConnectionImpl>();
  const std::string file = absolute_path(path).string();
  int rc = sqlite3_open_v2(file.c_str(), &impl->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // impl's destructor closes the half-opened handle.
    return std::unexpected(impl->db != nullptr ? error_of(impl->db) : error_of_code(rc));
  }
  sqlite3_extended_result_codes(impl->db, 1);
  if (sqlite3_busy_timeout(impl->db, kBusyTimeoutMs) != SQLITE_OK) {
    return std::unexpected(error_of(impl->db));
  }
  Connection conn(std::move(impl));
  // These settings belong to the connection and are not stored in the file, so each open repeats
  // them. WAL mode does change the file and is left to open_database, after its checks.
  for (auto setting : {PragmaSetting::ForeignKeysOn, PragmaSetting::PageCache16000KiB,
                       PragmaSetting::TempStoreMemory}) {
    if (auto r = conn.set_pragma(setting); !r) return std::unexpected(std::move(r.error()));
  }
  return conn;
}

// A free cached statement is lent again; a text not in the cache is compiled and added; a text
// whose entry is already lent gets a second statement outside the cache, so nested uses of one SQL
// text do not disturb each other.
DbResult<Statement> Connection::prepare(std::string_view sql) {
  auto& impl = *impl_;
  auto it = impl.cache.find(sql);
  if (it != impl.cache.end() && !it->second.in_use) {
    it->second.in_use = true;
    it->second.last_use = ++impl.uses;
    return Statement(&impl, &it->second, it->second.stmt);
  }
  // The length is passed to SQLite as an int, so a longer text is refused before the cast could
  // change it.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(error_of_code(SQLITE_TOOBIG));
  }
  const bool cache_it = it == impl.cache.end();
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(impl.db, sql.data(), static_cast<int>(sql.size()),
                              cache_it ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(impl.db));
  }
  // A text of only spaces or comments compiles without error but yields no statement.
  if (stmt == nullptr) {
    return std::unexpected(DbError::sql(SQLITE_MISUSE, "empty SQL statement"));
  }
  if (!cache_it) return Statement(&impl, nullptr, stmt);  // same text already in use
  // Room is made before the new entry goes in: at 128 entries one is dropped, and the new one
  // brings the count back to 128.
  if (impl.cache.size() >= kStatementCacheSize) impl.evict_one();
  auto [pos, inserted] = impl.cache.emplace(std::string(sql), detail::CachedStatement{});
  pos->second = {stmt, ++impl.uses, true};
  return Statement(&impl, &pos->second, stmt);
}

// sqlite3_exec needs a zero-terminated text, hence the copy. It stops at the first failing
// statement and does not undo the earlier ones; run_script puts a transaction around them for
// that.
DbResult<void> Connection::exec_script(std::string_view sql) {
  const std::string text(sql);
  if (sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(error_of(impl_->db));
  }
  return {};
}

DbResult<void> Connection::set_pragma(PragmaSetting setting) {
  return exec_script(pragma_statement(setting));
}

DbResult<void> Connection::set_user_version(std::int64_t version) {
  // A number formatted by us: the pragma takes no bound parameter.
  return exec_script(fmt::format("PRAGMA user_version={}", version));
}

DbResult<std::int64_t> Connection::user_version() {
  return query_one<std::int64_t>("PRAGMA user_version");
}

// Statements other than INSERT, UPDATE and DELETE leave this number as it was, so read it directly
// after the one it is meant for.
std::int64_t Connection::changes() const { return sqlite3_changes64(impl_->db); }

// An insert that was passed over leaves the older id here, which is why insert_optional looks at
// changes() first.
std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(impl_->db); }

// SQLite ends the transaction itself on some errors, so run_script asks here before it sends a
// ROLLBACK.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(impl_->db) == 0; }

std::size_t Connection::cached_statements() const { return impl_->cache.size(); }

sqlite3* Connection::raw() const { return impl_->db; }

DbError Connection::last_error() const { return error_of(impl_->db); }

// SQLite reports no error for an empty result, so this one is made by hand rather than read from
// the connection.
DbError Connection::no_row_error() {
  return DbError::sql(SQLITE_DONE, "the query returned no rows");
}

}  // namespace quorvix::db
