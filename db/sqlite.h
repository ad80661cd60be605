#pragma once

// A thin RAII layer over the SQLite C API: connections with a per-connection cache of
// prepared statements, numbered parameters (?1, ?2, ...) and typed column readers.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvix::db {

using Blob = std::vector<std::uint8_t>;

// The only pragma assignments the program makes; each maps to one constant statement.
enum class PragmaSetting {
  ForeignKeysOn,      // foreign_keys=1
  PageCache16000KiB,  // cache_size=-16000
  TempStoreMemory,    // temp_store=memory
  JournalModeWal,     // journal_mode=wal
  SynchronousNormal,  // synchronous=normal
};

inline constexpr int kBusyTimeoutMs = 10'000;
inline constexpr std::size_t kStatementCacheSize = 128;

// Joins the canonical form of the path's parent folder with its file name; the path
// unchanged when it has no parent or file name or the folder cannot be resolved.
std::filesystem::path absolute_path(const std::filesystem::path& path);

namespace detail {
struct ConnectionImpl;
struct CachedStatement;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class... T>
struct RowOf {
  using type = std::tuple<T...>;
};
template <class T>
struct RowOf<T> {
  using type = T;
};
}  // namespace detail

// One row's value type: T for a single column, std::tuple<T...> for several.
template <class... T>
using Row = typename detail::RowOf<T...>::type;

// A prepared statement borrowed from its connection's cache; reset and given back when
// it goes out of scope. Indexes of bind() start at 1 (?1), of get() at 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Accepts integers, bool, double, text, Blob / byte spans, std::nullopt and optionals.
  template <class T>
  DbResult<void> bind(int index, const T& value);

  // Binds a text without a copy of SQLite's own: it must stay as it is until the statement
  // is given back, which clears the bindings. For large batches of rows.
  DbResult<void> bind_borrowed(int index, std::string_view value);

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  DbResult<void> bind_all(const A&... args) {
    int index = 0;
    DbResult<void> result;
    ((result ? (void)(result = bind(++index, args)) : (void)0), ...);
    return result;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  DbResult<bool> step();
  // Steps to the end, ignoring any rows.
  DbResult<void> run();
  // Starts over with the same bindings.
  void reset();

  // Reads a column of the current row: int64_t, int, bool, double, std::string, Blob, or
  // std::optional of one of them (NULL gives nullopt). Another storage type is an Sql error.
  template <class T>
  DbResult<T> get(int column) const;

  template <class... T>
  DbResult<Row<T...>> row() const {
    return row_from<T...>(std::index_sequence_for<T...>{});
  }

  int column_count() const;
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(detail::ConnectionImpl* owner, detail::CachedStatement* entry, sqlite3_stmt* stmt)
      : owner_(owner), entry_(entry), stmt_(stmt) {}
  void release();
  DbError error() const;

  DbResult<void> bind_null(int index);
  DbResult<void> bind_int64(int index, std::int64_t value);
  DbResult<void> bind_double(int index, double value);
  DbResult<void> bind_text(int index, std::string_view value);
  DbResult<void> bind_blob(int index, std::span<const std::uint8_t> value);

  bool is_null(int column) const;
  DbError out_of_range(int column) const;
  DbResult<std::int64_t> get_int64(int column) const;
  DbResult<double> get_double(int column) const;
  DbResult<std::string> get_text(int column) const;
  DbResult<Blob> get_blob(int column) const;

  template <class... T, std::size_t... I>
  DbResult<Row<T...>> row_from(std::index_sequence<I...>) const {
    std::tuple<DbResult<T>...> cells{get<T>(static_cast<int>(I))...};
    std::optional<DbError> failed;
    ((failed || std::get<I>(cells) ? (void)0 : (void)(failed = std::get<I>(cells).error())), ...);
    if (failed) return std::unexpected(std::move(*failed));
    if constexpr (sizeof...(T) == 1) {
      return std::move(*std::get<0>(cells));
    } else {
      return std::tuple<T...>{std::move(*std::get<I>(cells))...};
    }
  }

  detail::ConnectionImpl* owner_ = nullptr;
  detail::CachedStatement* entry_ = nullptr;  // null for a statement outside the cache
  sqlite3_stmt* stmt_ = nullptr;
};

// One SQLite connection. Used by one thread at a time (opened without SQLite's mutex).
class Connection {
 public:
  // Opens and configures a connection: the writer's or a reader's flags (never following
  // a symbolic link), the busy timeout, the statement cache, then the three pragmas.
  static DbResult<Connection> open(const std::filesystem::path& path, bool read_only);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // A statement from the cache, prepared on first use of this SQL text.
  DbResult<Statement> prepare(std::string_view sql);

  // Runs a script of one or more statements without caching (schema scripts, BEGIN, ...).
  DbResult<void> exec_script(std::string_view sql);

  // Prepares (cached), binds ?1.. and steps to the end.
  template <class... A>
  DbResult<void> execute(std::string_view sql, const A&... args) {
    QUORVIX_TRY_LET(st, prepare(sql));
    if (auto b = st.bind_all(args...); !b) return b;
    return st.run();
  }

  // The first row, which must exist.
  template <class... T, class... A>
  DbResult<Row<T...>> query_one(std::string_view sql, const A&... args) {
    QUORVIX_TRY_LET(row, query_optional<T...>(sql, args...));
    if (!row) return std::unexpected(no_row_error());
    return std::move(*row);
  }

  // The first row, or nullopt when there is none.
  template <class... T, class... A>
  DbResult<std::optional<Row<T...>>> query_optional(std::string_view sql, const A&... args) {
    QUORVIX_TRY_LET(st, prepare(sql));
    if (auto b = st.bind_all(args...); !b) return std::unexpected(std::move(b.error()));
    QUORVIX_TRY_LET(has_row, st.step());
    if (!has_row) return std::optional<Row<T...>>{};
    QUORVIX_TRY_LET(row, st.row<T...>());
    return std::optional<Row<T...>>{std::move(row)};
  }

  // Runs an INSERT and answers the id of the row it made: cheaper than RETURNING, which
  // gathers its rows in a table of their own first. The optional form answers none when the
  // statement made no row (a conflict it was told to pass over).
  template <class... A>
  DbResult<std::optional<std::int64_t>> insert_optional(std::string_view sql, const A&... args) {
    QUORVIX_TRY(execute(sql, args...));
    if (changes() == 0) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{last_insert_id()};
  }
  template <class... A>
  DbResult<std::int64_t> insert(std::string_view sql, const A&... args) {
    QUORVIX_TRY_LET(id, insert_optional(sql, args...));
    if (!id) return std::unexpected(no_row_error());
    return *id;
  }

  DbResult<void> set_pragma(PragmaSetting setting);
  DbResult<void> set_user_version(std::int64_t version);
  DbResult<std::int64_t> user_version();

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The row id of the last row inserted outside a trigger.
  std::int64_t last_insert_id() const;
  // True while a transaction is open (the connection is not in autocommit mode).
  bool in_transaction() const;
  // The number of statements held in the cache.
  std::size_t cached_statements() const;

  sqlite3* raw() const;
  // The connection's last error as a DbError.
  DbError last_error() const;

 private:
  explicit Connection(std::unique_ptr<detail::ConnectionImpl> impl);
  static DbError no_row_error();
  std::unique_ptr<detail::ConnectionImpl> impl_;
};

template <class T>
DbResult<void> Statement::bind(int index, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (detail::IsOptional<V>::value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V>) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    return bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return bind_text(index, std::string_view(value));
  } else if constexpr (std::is_convertible_v<const V&, std::span<const std::uint8_t>>) {
    return bind_blob(index, std::span<const std::uint8_t>(value));
  } else {
    static_assert(sizeof(V) == 0, "no SQLite binding for this type");
  }
}

template <class T>
DbResult<T> Statement::get(int column) const {
  if constexpr (detail::IsOptional<T>::value) {
    if (is_null(column)) return T{};
    QUORVIX_TRY_LET(inner, get<typename T::value_type>(column));
    return T{std::move(inner)};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return get_int64(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    QUORVIX_TRY_LET(v, get_int64(column));
    return v != 0;
  } else if constexpr (std::is_integral_v<T>) {
    QUORVIX_TRY_LET(v, get_int64(column));
    if (!std::in_range<T>(v)) return std::unexpected(out_of_range(column));
    return static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return get_double(column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return get_text(column);
  } else if constexpr (std::is_same_v<T, Blob>) {
    return get_blob(column);
  } else {
    static_assert(sizeof(T) == 0, "no SQLite column reader for this type");
  }
}

// Steps through every row, calling f(Statement&) -> DbResult<void> for each; the first
// failure, of a step or of f, ends the walk and is answered.
template <class F>
DbResult<void> each_row(Statement& st, F&& f) {
  for (;;) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) return {};
    if (auto done = f(st); !done) return done;
  }
}

}  // namespace quorvix::db
