/*
 * Reads the "columns" argument of the import requests into research::Columns, and writes columns
 * and previews back out as JSON. One table of key and member pairs drives the object form, the
 * list form and the output, so the three agree on names and order. Both argument readers share one
 * lookup, which turns a missing key, a null and non-object arguments into the same null; they
 * differ only in whether that null is an error.
 */
#include "engine/api/import_answers.h"
#include "core/try.h"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quorvix::engine::api {

namespace {

using nlohmann::json;
using Field = std::optional<std::size_t> research::Columns::*;

// The order is part of the request format, since a list is matched to it by position: [2, null, 0]
// sets keyword to 2, leaves country empty and sets tags to 0. Moving an entry changes what
// existing lists mean, and the "at most 4" sentence in read_columns has to follow the size.
constexpr std::array<std::pair<std::string_view, Field>, 4> kFields = {{
    {"keyword", &research::Columns::keyword},
    {"country", &research::Columns::country},
    {"tags", &research::Columns::tags},
    {"note", &research::Columns::note},
}};

ApiError columns_error(std::string_view sentence) {
  return ApiError::of(ApiErrorKind::ValidationFailed, fmt::format("columns: {}", sentence));
}

// Null is a success that holds no column, which is different from the error results below.
ApiResult<std::optional<std::size_t>> column_of(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return static_cast<std::size_t>(value.get<std::uint64_t>());
  // The library's is_number_integer is also true for unsigned values, so the unsigned test has to
  // come first: a number above the int64 range would be misread here. Signed values that are not
  // negative still pass.
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::size_t>(n);
    return std::unexpected(columns_error(fmt::format("{} is below 0, the first column", n)));
  }
  // The type is decided by how the number was written, so 1.0 and 1e2 are refused although they
  // are whole.
  return std::unexpected(columns_error(fmt::format(
      "a {} found where a column number was expected",
      value.is_number_float() ? "number with a fraction or an exponent" : value.type_name())));
}

ApiResult<research::Columns> read_columns(const json& value) {
  research::Columns columns;
  if (value.is_object()) {
    // The loop walks the table, not the object, so unknown keys are ignored and an absent key
    // leaves its member as a fresh Columns has it.
    for (const auto& [key, field] : kFields) {
      auto it = value.find(std::string(key));
      if (it == value.end()) continue;
      QUORVIX_TRY_LET(column, column_of(*it));
      columns.*field = column;
    }
    return columns;
  }
  if (value.is_array()) {
    // The size is checked before the loop because i also indexes kFields. A shorter list is fine
    // and leaves the later columns untouched.
    if (value.size() > kFields.size()) {
      return std::unexpected(columns_error(
          fmt::format("a list of {} found where at most 4 columns were expected", value.size())));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      QUORVIX_TRY_LET(column, column_of(value[i]));
      columns.*kFields[i].second = column;
    }
    return columns;
  }
  return std::unexpected(columns_error(
      fmt::format("{} found where an object or a list of columns was expected",
                  value.is_null() ? std::string("null") : fmt::format("a {}", value.type_name()))));
}

// Returns a reference into args or to the static null, never to a temporary, so args must outlive
// the result.
const json& columns_value(const json& args) {
  static const json kNull = nullptr;
  if (!args.is_object()) return kNull;
  auto it = args.find("columns");
  return it == args.end() ? kNull : *it;
}

json optional_number(const std::optional<std::size_t>& n) { return n ? json(*n) : json(nullptr); }

}  // namespace

ApiResult<research::Columns> arg_columns(const json& args) {
  return read_columns(columns_value(args));
}

// Only null means none: an empty object still gives a Columns value, just with nothing set by the
// request.
ApiResult<std::optional<research::Columns>> arg_opt_columns(const json& args) {
  const json& value = columns_value(args);
  if (value.is_null()) return std::nullopt;
  QUORVIX_TRY_LET(columns, read_columns(value));
  return columns;
}

json columns_json(const research::Columns& columns) {
  json out = json::object();
  // Unset columns are written as null rather than left out, so this object can be sent back as
  // "columns" and reads as the same choice.
  for (const auto& [key, field] : kFields) out[std::string(key)] = optional_number(columns.*field);
  return out;
}

json preview_json(const research::ImportPreview& preview) {
  json bad = json::array();
  for (const research::BadRow& row : preview.bad) {
    bad.push_back(json{{"line", row.line}, {"text", row.text}, {"why", row.why}});
  }
  return json{{"bad", std::move(bad)},          {"columns", columns_json(preview.columns)},
              {"countries", preview.countries}, {"good", preview.good},
              {"header", preview.header},       {"keywords", preview.keywords},
              {"repeated", preview.repeated},   {"rows", preview.rows},
              {"sample", preview.sample}};
}

}  // namespace quorvix::engine::api
