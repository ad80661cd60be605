#pragma once

// JSON kept in text columns: written compact, read back into DbError::Json on failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/error.h"

namespace quorvix::db {

// Compact text; a string that is not valid UTF-8 is a Json error.
DbResult<std::string> write_json(const nlohmann::json& value);

// The whole text as one JSON value (white space around it allowed).
DbResult<nlohmann::json> read_json(std::string_view text);

// An integer token that fits a signed 64-bit integer; fractions and exponents do not count.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);

// A JSON array of strings.
DbResult<std::vector<std::string>> read_string_list(std::string_view text);

}  // namespace quorvix::db
