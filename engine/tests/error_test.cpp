/*
 * Holds the engine's errors to fixed codes and sentences. One test checks the table of codes
 * itself; the others feed database, store and decoder errors through the mapping functions and
 * compare code, message and detail. The message is the sentence for the person, while the detail
 * carries the technical text where there is one.
 */
#include "engine/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sqlite3.h>

namespace quorvix::engine {
namespace {

// Row i must hold the kind whose enum value is i, so a kind added in the middle of the enum needs
// its row at the same place. The set drops duplicates, so equal sizes mean that no two kinds share
// a code.
TEST(ApiErrorCodes, OneRowPerKindInKindOrder) {
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < kApiErrorCodes.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kApiErrorCodes[i].kind), i);
    codes.insert(kApiErrorCodes[i].code);
  }
  EXPECT_EQ(codes.size(), kApiErrorCodes.size());
  EXPECT_EQ(api_error_code(ApiErrorKind::ValidationFailed), "VALIDATION_FAILED");
  EXPECT_EQ(api_error_code(ApiErrorKind::Conflict), "CONFLICT");
  EXPECT_EQ(fmt_api_error(not_found_error()), "NOT_FOUND: That is not here any more.");
}

// A full disk is known by the SQLite code, by the words in the message, or by ENOSPC, and then
// carries no detail. Errors that end as INTERNAL keep their own text as detail under one general
// sentence, and the text of an invalid input goes to the person word for word.
TEST(ErrorMapping, DatabaseErrorsCaseByCase) {
  constexpr const char* kInternal = "Something went wrong here. Nothing was lost.";
  constexpr const char* kFull = "The disk is full. Free some space and try again.";
  struct Case {
    db::DbError in;
    std::string_view code;
    std::string message;
    std::optional<std::string> detail;
  } cases[] = {
      {db::DbError::sql(SQLITE_FULL, "database or disk is full"), "DISK_FULL", kFull, {}},
      {db::DbError::sql(SQLITE_IOERR, "disk is full, said the file system"),
       "DISK_FULL",
       kFull,
       {}},
      {db::DbError::sql(SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: apps.key"), "INTERNAL",
       kInternal, "UNIQUE constraint failed: apps.key"},
      {db::DbError::json("unexpected end of input", 1, 4), "INTERNAL", kInternal,
       "unexpected end of input at line 1 column 4"},
      {db::DbError::io(ENOSPC, "writing the backup: No space left on device"),
       "DISK_FULL",
       kFull,
       {}},
      {db::DbError::io(EACCES, "opening: Permission denied"), "INTERNAL", kInternal,
       "opening: Permission denied"},
      {db::DbError::not_found(), "NOT_FOUND", "That is not here any more.", {}},
      {db::DbError::invalid("A keyword has 1 to 100 characters."),
       "VALIDATION_FAILED",
       "A keyword has 1 to 100 characters.",
       {}},
      {db::DbError::too_new(),
       "DATA_TOO_NEW",
       "This data was made by a newer Quorvix. Update the app first.",
       {}},
      {db::DbError::damaged(),
       "DATA_DAMAGED",
       "The data file is damaged. Restore the last backup.",
       {}},
  };
  for (const auto& c : cases) {
    ApiError e = user_error_text(c.in);
    EXPECT_EQ(e.code(), c.code) << c.in.text;
    EXPECT_EQ(e.message, c.message) << c.in.text;
    EXPECT_EQ(e.detail, c.detail) << c.in.text;
    EXPECT_FALSE(e.retry_at);
  }
}

// Several store errors can share one code: a timeout and an HTTP 503 are both STORE_SILENT with
// the same message. The detail takes the store's own error text, and that keeps them apart.
TEST(ErrorMapping, StoreErrorsCaseByCase) {
  using stores::StoreError;
  struct Case {
    StoreError in;
    std::string_view code;
    std::string_view message;
  } cases[] = {
      {StoreError::slowed(120), "STORE_SLOWED", "The store slowed us down."},
      {StoreError::offline(), "OFFLINE", "There was no connection."},
      {StoreError::timeout(), "STORE_SILENT", "The store did not answer."},
      {StoreError::http(503), "STORE_SILENT", "The store did not answer."},
      {StoreError::unreadable("no results list"), "STORE_UNREADABLE",
       "The store changed something. We are on it."},
      {StoreError::not_found(), "NOT_FOUND", "It is not in this store."},
      {StoreError::not_allowed(), "FORBIDDEN", "This page is closed to automated visits."},
      {StoreError::proxy_down(), "PROXY_DOWN",
       "Your proxy did not answer, so Play ranks are waiting."},
  };
  for (const auto& c : cases) {
    ApiError e = store_error_to_api(c.in);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.detail, stores::store_error_text(c.in));
    EXPECT_FALSE(e.retry_at);  // not even for a slow-down with its retry-after
  }
  // Guards the difference that code and message no longer show.
  EXPECT_NE(store_error_to_api(StoreError::http(503)).detail,
            store_error_to_api(StoreError::timeout()).detail);
}

TEST(ErrorMapping, ValidationErrorCarriesTheDecoderTextAndPlace) {
  ApiError e = validation_error("trailing characters", 2, 5);
  EXPECT_EQ(e.code(), "VALIDATION_FAILED");
  EXPECT_EQ(e.message, "Something in that request was not right.");
  EXPECT_EQ(e.detail, "trailing characters at line 2 column 5");
  // Without a line and column the text stands alone, with no "at line" added.
  EXPECT_EQ(validation_error("missing field `version`").detail, "missing field `version`");
}

}  // namespace
}  // namespace quorvix::engine
