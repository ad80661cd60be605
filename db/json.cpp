/*
 * Wraps the JSON library so that the exceptions it throws while reading or writing come back as
 * DbError values of kind Json. read_string_list builds on read_json and then checks the shape of
 * the result itself. Library messages are trimmed by reader_message, and parse failures also get a
 * line and column worked out from the text.
 */
#include "db/json.h"
#include "core/try.h"

#include <limits>

#include <algorithm>

#include <fmt/format.h>

namespace quorvix::db {

namespace {

// The reader's message without its "[json.exception...] parse error at line L, column C: "
// head; line and column are given apart.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view what = e.what();
  if (auto bracket = what.find("] "); bracket != std::string_view::npos) {
    what.remove_prefix(bracket + 2);
  }
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

DbError parse_error(const nlohmann::json::parse_error& e, std::string_view text) {
  // e.byte counts from 1 and points just past the byte that failed.
  const std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return DbError::json(reader_message(e), line, column + 1);
}

std::string fmt_type_error(std::string_view wanted, const nlohmann::json& found) {
  return fmt::format("expected {}, found {}", wanted, found.type_name());
}

}  // namespace

DbResult<std::string> write_json(const nlohmann::json& value) {
  try {
    // dump throws when a string in the value is not valid UTF-8.
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(DbError::json(reader_message(e)));
  }
}

DbResult<nlohmann::json> read_json(std::string_view text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(parse_error(e, text));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(DbError::json(reader_message(e)));
  }
}

DbResult<std::vector<std::string>> read_string_list(std::string_view text) {
  QUORVIX_TRY_LET(value, read_json(text));
  if (!value.is_array()) {
    return std::unexpected(DbError::json(fmt_type_error("an array", value)));
  }
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // One element of another type fails the whole list; no partial result is returned.
    if (!item.is_string()) {
      return std::unexpected(DbError::json(fmt_type_error("a string", item)));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
  // is_number_integer is also true for unsigned values, so this test has to come first:
  // 9223372036854775808 is one above the int64 maximum and gives nullopt here instead of wrapping
  // to a negative number. Floating-point values, even 1.0, give nullopt too.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace quorvix::db
