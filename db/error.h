#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/try.h"

namespace quorvix::db {

// In this order; the names are the debugging form.
enum class DbErrorKind { Sql, Json, Io, NotFound, Invalid, TooNew, Damaged };

struct DbError {
  DbErrorKind kind;
  // The display text: SQLite's or the OS's message, the JSON reader's message, the
  // user's sentence for Invalid, or the fixed text of the other kinds.
  std::string text;
  // Sql: the SQLite extended result code; Io: the errno value; otherwise 0.
  int code = 0;

  static DbError sql(int code, std::string message);
  static DbError json(std::string message, std::size_t line = 0, std::size_t column = 0);
  static DbError io(int errno_value, std::string message);
  static DbError not_found();
  static DbError invalid(std::string sentence);
  static DbError too_new();
  static DbError damaged();

  // The SQLite primary result code (SQLITE_FULL, SQLITE_CORRUPT, ...) of an Sql error, else 0.
  int sqlite_primary() const { return kind == DbErrorKind::Sql ? (code & 0xff) : 0; }
};

std::string_view kind_name(DbErrorKind kind);

// "Sql(disk I/O error)", "NotFound", "Invalid(That is not a date.)".
std::string debug_text(const DbError& error);

template <class T>
using DbResult = std::expected<T, DbError>;

}  // namespace quorvix::db
