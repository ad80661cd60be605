#pragma once

// The request error that reaches the page and the AI tools, and the one mapping from
// database errors to it.

#include <cstdint>
#include <optional>
#include <string>

#include "db/error.h"

namespace quorvix::engine {

struct ApiError {
  std::string code;     // "NOT_FOUND", "DATA_TOO_NEW", ...
  std::string message;  // the sentence the user sees
  std::optional<std::string> detail;
  std::optional<std::int64_t> retry_at;  // Unix seconds
};

// "CODE: message", for log lines.
std::string error_line(const ApiError& error);

ApiError user_error_text(db::DbError error);

}  // namespace quorvix::engine
