#pragma once

// Keyword list files brought in from elsewhere (a spreadsheet, another tool's export, a
// plain list): the delimiter, rows and cells, which column holds what, and every data row
// read into an accepted or a refused one. Touches no database.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.h"

namespace quorvix::engine::research {

inline constexpr std::size_t kMaxImportRows = 20'000;
inline constexpr std::size_t kMaxImportTags = 10;
inline constexpr std::size_t kMaxImportNoteChars = 2'000;

// Which column (counted from 0) holds each role; none: the role has no column.
struct Columns {
  std::optional<std::size_t> keyword;
  std::optional<std::size_t> country;
  std::optional<std::size_t> tags;
  std::optional<std::size_t> note;

  bool operator==(const Columns&) const = default;
};

// One accepted data row.
struct ImportRow {
  std::string keyword;                 // trimmed, as written
  std::vector<std::string> countries;  // one code
  std::vector<std::string> tags;       // in cell order, at most 10, each 1 to 40 characters
  std::string note;                    // trimmed, at most 2,000 characters; empty for none

  bool operator==(const ImportRow&) const = default;
};

// One refused data row.
struct BadRow {
  std::int64_t line = 0;  // the line of the file where the row starts, counted from 1
  std::string text;       // the cells joined with ", ", at most 80 characters
  std::string why;

  bool operator==(const BadRow&) const = default;
};

struct ImportFile {
  Columns columns;
  std::vector<std::string> header;               // "Keyword" alone for a headerless list
  std::vector<std::vector<std::string>> sample;  // the first five data rows
  std::vector<std::string> countries;            // of the accepted rows, ascending, once
  std::vector<BadRow> bad;
  std::int64_t rows = 0;      // data rows
  std::int64_t good = 0;      // accepted rows
  std::int64_t repeated = 0;  // rows whose keyword and country an earlier accepted row had
  std::int64_t keywords = 0;  // distinct normal forms of the accepted rows
  std::vector<ImportRow> entries;
};

// The delimiter of the file: the most frequent of ",", ";", tab and "|" outside quotes in
// its first non-blank line; "," wins every tie, otherwise the later of ";", tab, "|". Lines
// end at LF, or at CR in a text that holds CR but no LF.
char import_delimiter(std::string_view text);

// Reads the file; `columns` replaces the roles found from the header. Rows without a
// country cell take `default_country` as given. VALIDATION_FAILED "The file is empty." or
// "That is more than 20,000 rows. Split the file."; a bad row never fails the file. A row
// with bytes that are not valid UTF-8 is a bad row ("Not valid text"); every text given back
// is valid UTF-8.
std::expected<ImportFile, ApiError> parse_import_file(std::string_view text,
                                                      const std::optional<Columns>& columns,
                                                      std::string_view default_country);

}  // namespace quorvix::engine::research
