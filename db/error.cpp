/*
 * Builds DbError values through one factory per kind and turns them into text for debugging. Each
 * factory fixes the kind and what the code carries: the caller's number for Sql and Io, 0 for the
 * rest. debug_text takes its label from kind_name and adds the message only for kinds whose text
 * comes from the caller.
 */
#include "db/error.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace quorvix::db {

namespace {
// Indexed by the enum's numeric value in kind_name, so the entries must stay in the order
// DbErrorKind declares them.
constexpr std::array<std::string_view, 7> kKindNames = {"Sql",     "Json",   "Io",     "NotFound",
                                                        "Invalid", "TooNew", "Damaged"};
}  // namespace

DbError DbError::sql(int code, std::string message) {
  return {DbErrorKind::Sql, std::move(message), code};
}

DbError DbError::json(std::string message, std::size_t line, std::size_t column) {
  if (line != 0) message = fmt::format("{} at line {} column {}", message, line, column);
  return {DbErrorKind::Json, std::move(message), 0};
}

DbError DbError::io(int errno_value, std::string message) {
  return {DbErrorKind::Io, std::move(message), errno_value};
}

DbError DbError::not_found() { return {DbErrorKind::NotFound, "not found", 0}; }

DbError DbError::invalid(std::string sentence) {
  return {DbErrorKind::Invalid, std::move(sentence), 0};
}

DbError DbError::too_new() {
  return {DbErrorKind::TooNew, "this file was made by a newer version of Quorvix", 0};
}

DbError DbError::damaged() { return {DbErrorKind::Damaged, "the data file is damaged", 0}; }

std::string_view kind_name(DbErrorKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::string debug_text(const DbError& error) {
  switch (error.kind) {
    case DbErrorKind::Sql:
    case DbErrorKind::Json:
    case DbErrorKind::Io:
    case DbErrorKind::Invalid:
      return fmt::format("{}({})", kind_name(error.kind), error.text);
    default:
      return std::string(kind_name(error.kind));
  }
}

}  // namespace quorvix::db
