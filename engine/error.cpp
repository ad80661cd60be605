#include "engine/error.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

namespace quorvix::engine {

namespace {

constexpr const char* kInternal = "Something went wrong here. Nothing was lost.";
constexpr const char* kDiskFull = "The disk is full. Free some space and try again.";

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

}  // namespace

std::string error_line(const ApiError& error) {
  return fmt::format("{}: {}", error.code, error.message);
}

ApiError user_error_text(db::DbError error) {
  using db::DbErrorKind;
  switch (error.kind) {
    case DbErrorKind::NotFound:
      return {"NOT_FOUND", "That is not here any more.", {}, {}};
    case DbErrorKind::Invalid:
      return {"VALIDATION_FAILED", std::move(error.text), {}, {}};
    case DbErrorKind::TooNew:
      return {
          "DATA_TOO_NEW", "This data was made by a newer Quorvix. Update the app first.", {}, {}};
    case DbErrorKind::Damaged:
      return {"DATA_DAMAGED", "The data file is damaged. Restore the last backup.", {}, {}};
    default:
      if (disk_full(error)) return {"DISK_FULL", kDiskFull, {}, {}};
      return {"INTERNAL", kInternal, std::move(error.text), {}};
  }
}

}  // namespace quorvix::engine
