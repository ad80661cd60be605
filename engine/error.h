#pragma once

// The request error that reaches the page and the AI tools, and the one mapping from
// database and store errors to it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "db/error.h"
#include "stores/error.h"

namespace quorvix::engine {

// In the order of the code table below.
enum class ApiErrorKind {
  ValidationFailed,
  NotFound,
  Internal,
  DiskFull,
  DataTooNew,
  DataDamaged,
  ServerUnavailable,
  StoreSlowed,
  Offline,
  StoreSilent,
  StoreUnreadable,
  Forbidden,
  ProxyDown,
  Deepl,
  Conflict,
};

struct ApiErrorCode {
  ApiErrorKind kind;
  std::string_view code;             // the upper-case text the page acts on
  std::string_view default_message;  // empty where every use gives its own sentence
};

inline constexpr std::array kApiErrorCodes = {
    ApiErrorCode{ApiErrorKind::ValidationFailed, "VALIDATION_FAILED",
                 "Something in that request was not right."},
    ApiErrorCode{ApiErrorKind::NotFound, "NOT_FOUND", "That is not here any more."},
    ApiErrorCode{ApiErrorKind::Internal, "INTERNAL",
                 "Something went wrong here. Nothing was lost."},
    ApiErrorCode{ApiErrorKind::DiskFull, "DISK_FULL",
                 "The disk is full. Free some space and try again."},
    ApiErrorCode{ApiErrorKind::DataTooNew, "DATA_TOO_NEW",
                 "This data was made by a newer Quorvix. Update the app first."},
    ApiErrorCode{ApiErrorKind::DataDamaged, "DATA_DAMAGED",
                 "The data file is damaged. Restore the last backup."},
    ApiErrorCode{ApiErrorKind::ServerUnavailable, "SERVER_UNAVAILABLE",
                 "We could not reach Quorvix. Your checks go on as usual."},
    ApiErrorCode{ApiErrorKind::StoreSlowed, "STORE_SLOWED", "The store slowed us down."},
    ApiErrorCode{ApiErrorKind::Offline, "OFFLINE", "There was no connection."},
    ApiErrorCode{ApiErrorKind::StoreSilent, "STORE_SILENT", "The store did not answer."},
    ApiErrorCode{ApiErrorKind::StoreUnreadable, "STORE_UNREADABLE",
                 "The store changed something. We are on it."},
    ApiErrorCode{ApiErrorKind::Forbidden, "FORBIDDEN", "This page is closed to automated visits."},
    ApiErrorCode{ApiErrorKind::ProxyDown, "PROXY_DOWN",
                 "Your proxy did not answer, so Play ranks are waiting."},
    ApiErrorCode{ApiErrorKind::Deepl, "DEEPL", ""},
    ApiErrorCode{ApiErrorKind::Conflict, "CONFLICT", ""},
};

// "VALIDATION_FAILED", "NOT_FOUND", ...
std::string_view api_error_code(ApiErrorKind kind);

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::Internal;
  std::string message;  // the sentence the user sees
  std::optional<std::string> detail = {};
  std::optional<std::int64_t> retry_at = {};  // Unix seconds

  std::string_view code() const { return api_error_code(kind); }

  // The kind with its default sentence, or with a sentence of the caller's.
  static ApiError of(ApiErrorKind kind, std::optional<std::string> detail = std::nullopt);
  static ApiError with_message(ApiErrorKind kind, std::string message,
                               std::optional<std::string> detail = std::nullopt);

  bool operator==(const ApiError&) const = default;
};

// "CODE: message", for log lines; the detail and retry time are left out.
std::string fmt_api_error(const ApiError& error);

ApiError user_error_text(db::DbError error);

// The store's sentence (store_error_text) goes into the detail; a slow-down's retry-after
// is not carried over.
ApiError store_error_to_api(stores::StoreError error);

// NOT_FOUND "That is not here any more.", for an id or name that does not exist.
ApiError not_found_error();

// INTERNAL "Quorvix is busy. Try again in a moment.", for a request that found no worker or
// thread to run on.
ApiError busy_error();

// VALIDATION_FAILED with the decoder's text, and its place when it has one, as detail.
ApiError validation_error(std::string decoder_text, std::size_t line = 0, std::size_t column = 0);

template <class T>
using ApiResult = std::expected<T, ApiError>;

// VALIDATION_FAILED with the method's own sentence and no detail.
ApiError invalid_request(std::string message);

// An error inside an engine operation: a store's or the database's.
using EngineError = std::variant<stores::StoreError, db::DbError>;

// "Store(...)" or "Db(...)", for log lines.
std::string debug_text(const EngineError& error);

ApiError engine_error_to_api(EngineError error);

// A database result of a method's own call, its error through user_error_text.
template <class T>
ApiResult<T> from_db(db::DbResult<T> result) {
  if (!result) return std::unexpected(user_error_text(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace quorvix::engine
