/*
 * Turns database and store failures into the one ApiError and builds the ready-made errors for
 * missing things, bad input and a busy program. engine_error_to_api splits an EngineError: a store
 * error is looked up in a table, a database error goes through a switch that tests for a full disk
 * before settling on Internal. Both paths end in ApiError::with_message, directly or through of,
 * which adds the default sentence. Both tables are indexed by enum value, so their rows have to
 * follow the order of the enums.
 */
#include "engine/error.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace quorvix::engine {

namespace {

// A full disk can show as SQLite's primary code, as message text or as an errno, so each kind is
// read its own way. An Sql error with another code still counts when its text holds the phrase.
bool disk_full(const db::DbError& error) {
  switch (error.kind) {
    case db::DbErrorKind::Sql:
      return error.sqlite_primary() == SQLITE_FULL ||
             error.text.find("disk is full") != std::string::npos;
    case db::DbErrorKind::Io:
      return error.code == ENOSPC || error.code == EDQUOT;
    default:
      return false;
  }
}

struct StoreCase {
  stores::StoreErrorKind store;
  ApiErrorKind kind;
  std::string_view message;
};

// The lookup does not compare `store`; it takes the row at the enum's number, so a new
// StoreErrorKind needs its row at the same position.
constexpr std::array kStoreCases = {
    StoreCase{stores::StoreErrorKind::Slowed, ApiErrorKind::StoreSlowed, ""},
    StoreCase{stores::StoreErrorKind::Offline, ApiErrorKind::Offline, ""},
    StoreCase{stores::StoreErrorKind::Timeout, ApiErrorKind::StoreSilent, ""},
    StoreCase{stores::StoreErrorKind::Http, ApiErrorKind::StoreSilent, ""},
    StoreCase{stores::StoreErrorKind::Unreadable, ApiErrorKind::StoreUnreadable, ""},
    // The store's own "not found" is told apart from a thing gone from the library.
    StoreCase{stores::StoreErrorKind::NotFound, ApiErrorKind::NotFound, "It is not in this store."},
    StoreCase{stores::StoreErrorKind::NotAllowed, ApiErrorKind::Forbidden, ""},
    StoreCase{stores::StoreErrorKind::ProxyDown, ApiErrorKind::ProxyDown, ""},
};

}  // namespace

std::string_view api_error_code(ApiErrorKind kind) {
  // NotFound has the value 1 and so reads the second row, "NOT_FOUND".
  return kApiErrorCodes[static_cast<std::size_t>(kind)].code;
}

ApiError ApiError::of(ApiErrorKind kind, std::optional<std::string> detail) {
  return with_message(kind,
                      std::string(kApiErrorCodes[static_cast<std::size_t>(kind)].default_message),
                      std::move(detail));
}

ApiError ApiError::with_message(ApiErrorKind kind, std::string message,
                                std::optional<std::string> detail) {
  return ApiError{kind, std::move(message), std::move(detail), std::nullopt};
}

std::string fmt_api_error(const ApiError& error) {
  return fmt::format("{}: {}", error.code(), error.message);
}

ApiError user_error_text(db::DbError error) {
  using db::DbErrorKind;
  switch (error.kind) {
    case DbErrorKind::NotFound:
      return not_found_error();
    case DbErrorKind::Invalid:
      // Here the database text becomes the sentence the user sees; for Internal below it goes only
      // into the detail.
      return ApiError::with_message(ApiErrorKind::ValidationFailed, std::move(error.text));
    case DbErrorKind::TooNew:
      return ApiError::of(ApiErrorKind::DataTooNew);
    case DbErrorKind::Damaged:
      return ApiError::of(ApiErrorKind::DataDamaged);
    // The test below needs the extended code, 787 for a foreign key; the primary code 19 is shared
    // by all constraint failures.
    case DbErrorKind::Sql:
      // A reference the database refuses names a row that is not there (any more).
      if (error.code == SQLITE_CONSTRAINT_FOREIGNKEY) return not_found_error();
      break;
    case DbErrorKind::Json:
    case DbErrorKind::Io:
      break;
  }
  // Has to come before the Internal return, which moves away the text that disk_full searches.
  if (disk_full(error)) return ApiError::of(ApiErrorKind::DiskFull);
  return ApiError::of(ApiErrorKind::Internal, std::move(error.text));
}

ApiError store_error_to_api(stores::StoreError error) {
  const StoreCase& c = kStoreCases[static_cast<std::size_t>(error.kind)];
  std::string detail = stores::store_error_text(error);
  if (c.message.empty()) return ApiError::of(c.kind, std::move(detail));
  return ApiError::with_message(c.kind, std::string(c.message), std::move(detail));
}

ApiError not_found_error() { return ApiError::of(ApiErrorKind::NotFound); }

ApiError busy_error() {
  return ApiError::with_message(ApiErrorKind::Internal, "Quorvix is busy. Try again in a moment.");
}

ApiError validation_error(std::string decoder_text, std::size_t line, std::size_t column) {
  if (line != 0) decoder_text = fmt::format("{} at line {} column {}", decoder_text, line, column);
  return ApiError::of(ApiErrorKind::ValidationFailed, std::move(decoder_text));
}

ApiError invalid_request(std::string message) {
  return ApiError::with_message(ApiErrorKind::ValidationFailed, std::move(message));
}

std::string debug_text(const EngineError& error) {
  if (const auto* store = std::get_if<stores::StoreError>(&error)) {
    return fmt::format("Store({})", stores::store_error_text(*store));
  }
  return fmt::format("Db({})", db::debug_text(std::get<db::DbError>(error)));
}

ApiError engine_error_to_api(EngineError error) {
  if (auto* store = std::get_if<stores::StoreError>(&error)) {
    return store_error_to_api(std::move(*store));
  }
  return user_error_text(std::move(std::get<db::DbError>(error)));
}

}  // namespace quorvix::engine
