#include "engine/research/keyword_file.h"

#include <array>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/countries.h"
#include "core/norm.h"
#include "core/try.h"
#include "core/unicode.h"

namespace quorvix::engine::research {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxKeywordChars = 100;
constexpr std::size_t kMaxTagChars = 40;
constexpr std::size_t kBadTextChars = 80;
constexpr std::size_t kSampleRows = 5;

constexpr std::string_view kNoKeyword = "No keyword in this row";
constexpr std::string_view kTooLong = "Longer than 100 characters";
constexpr std::string_view kNotText = "Not valid text";

// One row of cells, trimmed, with the file line it starts on. Cells that are not valid UTF-8
// are kept with U+FFFD in place of the bad bytes, and the row is marked, so that nothing the
// reader gives back can fail an answer.
struct RawRow {
  std::vector<std::string> cells;
  std::int64_t line = 1;
  bool valid = true;
};

// Lines end at LF, a CR before it dropped; a text with CR but no LF (as older spreadsheet
// programs write) ends its lines at CR.
char line_end_of(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos
             ? '\r'
             : '\n';
}

// The first n code points of the text.
std::string_view first_code_points(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) core::next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

bool all_empty(const std::vector<std::string>& cells) {
  for (const auto& cell : cells) {
    if (!cell.empty()) return false;
  }
  return true;
}

std::vector<RawRow> read_rows(std::string_view text, char delimiter) {
  const char line_end = line_end_of(text);
  std::vector<RawRow> rows;
  RawRow row;
  std::string cell;
  bool inside = false;
  std::int64_t line = 1;
  auto end_cell = [&] {
    if (core::is_valid_utf8(cell)) {
      row.cells.push_back(trimmed(cell));
    } else {
      row.valid = false;
      row.cells.push_back(trimmed(core::lossy_utf8(cell)));
    }
    cell.clear();
  };
  auto end_row = [&] {
    end_cell();
    if (!all_empty(row.cells)) rows.push_back(std::move(row));
    row = RawRow{{}, line};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inside) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          inside = false;
        }
        continue;
      }
      if (c == line_end) ++line;
      cell += c;
      continue;
    }
    if (c == '"' && cell.empty()) {
      inside = true;
    } else if (c == delimiter) {
      end_cell();
    } else if (c == line_end) {
      ++line;
      end_row();
    } else if (c == '\r') {
      // Dropped wherever it stands outside quotes.
    } else {
      cell += c;
    }
  }
  if (!cell.empty() || !row.cells.empty()) end_row();
  return rows;
}

struct Role {
  std::optional<std::size_t> Columns::*field;
  std::array<std::string_view, 5> names;  // empty ones unused
};

const std::array<Role, 4> kRoles = {
    Role{&Columns::keyword, {"keyword", "keywords", "search term", "term", "query"}},
    Role{&Columns::country, {"country", "region", "store", "storefront"}},
    Role{&Columns::tags, {"tags", "tag", "labels"}},
    Role{&Columns::note, {"note", "notes", "comment"}},
};

// Each role on its own: the first cell equal to one of its names, else the first cell that
// holds one of them.
Columns columns_from(const std::vector<std::string>& first_row) {
  std::vector<std::string> norms;
  norms.reserve(first_row.size());
  for (const auto& cell : first_row) norms.push_back(core::keyword_norm(cell));
  Columns found;
  for (const Role& role : kRoles) {
    auto pick = [&](auto matches) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < norms.size(); ++i) {
        for (std::string_view name : role.names) {
          if (!name.empty() && matches(norms[i], name)) return i;
        }
      }
      return std::nullopt;
    };
    auto column = pick([](const std::string& n, std::string_view name) { return n == name; });
    if (!column) {
      column = pick([](const std::string& n, std::string_view name) {
        return n.find(name) != std::string::npos;
      });
    }
    found.*role.field = column;
  }
  return found;
}

const std::string* cell_at(const RawRow& row, std::optional<std::size_t> column) {
  if (!column || *column >= row.cells.size() || row.cells[*column].empty()) return nullptr;
  return &row.cells[*column];
}

std::string bad_text(const RawRow& row) {
  std::string joined;
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += row.cells[i];
  }
  return std::string(first_code_points(joined, kBadTextChars));
}

// Split at ",", ";" and "|" whatever the file's delimiter; a tag too long for a tag is cut
// so that the import never stops on it.
std::vector<std::string> tags_of(const std::string* cell) {
  std::vector<std::string> tags;
  if (!cell) return tags;
  std::string_view rest = *cell;
  while (tags.size() < kMaxImportTags) {
    const auto cut = rest.find_first_of(",;|");
    const std::string_view piece = core::trim_white_space(rest.substr(0, cut));
    if (!piece.empty()) {
      tags.emplace_back(core::trim_white_space(first_code_points(piece, kMaxTagChars)));
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return tags;
}

// Whether the file has rows, and no more than the import takes.
ApiResult<void> check_row_count(const std::vector<RawRow>& rows) {
  if (rows.empty()) {
    return std::unexpected(
        ApiError::with_message(ApiErrorKind::ValidationFailed, "The file is empty."));
  }
  if (rows.size() - 1 > kMaxImportRows) {
    return std::unexpected(ApiError::with_message(
        ApiErrorKind::ValidationFailed, "That is more than 20,000 rows. Split the file."));
  }
  return {};
}

// Which column holds what, from the first row or `columns`, and the header shown for them;
// answers the index of the first data row (0 for a headerless list of keywords).
std::size_t read_header(const std::vector<std::string>& first_row,
                        const std::optional<Columns>& columns, ImportFile& file) {
  file.columns = columns_from(first_row);
  std::size_t first_data = 1;
  if (file.columns.keyword) {
    file.header = first_row;
  } else if (first_row.size() == 1) {
    file.header = {"Keyword"};
    file.columns.keyword = 0;
    first_data = 0;
  } else {
    file.header = first_row;
  }
  if (columns) file.columns = *columns;
  return first_data;
}

// The keyword of an accepted row, with its normal form and country.
struct RowKeyword {
  const std::string* keyword = nullptr;
  std::string norm;
  std::string country;
};

// Why a row is refused, or its keyword.
std::expected<RowKeyword, std::string> row_keyword(const RawRow& row, const Columns& columns,
                                                   std::string_view default_country) {
  // Bytes that are no text would be stored as a keyword that no answer can carry.
  if (!row.valid) return std::unexpected(std::string(kNotText));
  const std::string* keyword = cell_at(row, columns.keyword);
  if (!keyword) return std::unexpected(std::string(kNoKeyword));
  // The store keeps a keyword by its normal form, so that form is checked too.
  std::string norm = core::keyword_norm(*keyword);
  if (norm.empty()) return std::unexpected(std::string(kNoKeyword));
  if (core::code_point_count(*keyword) > kMaxKeywordChars ||
      core::code_point_count(norm) > kMaxKeywordChars) {
    return std::unexpected(std::string(kTooLong));
  }

  std::string country(default_country);
  if (const std::string* cell = cell_at(row, columns.country)) {
    const core::Country* found = core::country_by_name(*cell);
    if (!found) return std::unexpected(fmt::format("No App Store for \u201C{}\u201D", *cell));
    country = found->code;
  }
  return RowKeyword{keyword, std::move(norm), std::move(country)};
}

// Sorts the data rows into the file's accepted, repeated and refused ones, with the counts
// and the sample.
void sort_rows(std::span<const RawRow> rows, std::string_view default_country, ImportFile& file) {
  std::unordered_set<std::string> seen;  // country, a separator, the normal form
  std::unordered_set<std::string> norms;
  std::set<std::string> countries;
  for (const RawRow& row : rows) {
    ++file.rows;
    if (file.sample.size() < kSampleRows) file.sample.push_back(row.cells);
    auto read = row_keyword(row, file.columns, default_country);
    if (!read) {
      file.bad.push_back(BadRow{row.line, bad_text(row), std::move(read.error())});
      continue;
    }
    auto& [keyword, norm, country] = *read;

    if (!seen.insert(fmt::format("{}\x1F{}", country, norm)).second) {
      ++file.repeated;
      continue;
    }
    norms.insert(std::move(norm));
    countries.insert(country);
    const std::string* note = cell_at(row, file.columns.note);
    file.entries.push_back(ImportRow{
        *keyword,
        {std::move(country)},
        tags_of(cell_at(row, file.columns.tags)),
        note ? std::string(first_code_points(*note, kMaxImportNoteChars)) : std::string(),
    });
    ++file.good;
  }
  file.keywords = static_cast<std::int64_t>(norms.size());
  file.countries.assign(countries.begin(), countries.end());
}

}  // namespace

char import_delimiter(std::string_view text) {
  constexpr std::array<char, 4> kCandidates = {',', ';', '\t', '|'};
  const char line_end = line_end_of(text);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find(line_end);
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (core::trim_white_space(line).empty()) continue;
    std::array<std::size_t, 4> counts{};
    bool inside = false;
    for (char c : line) {
      if (c == '"') inside = !inside;
      if (inside) continue;
      for (std::size_t i = 0; i < kCandidates.size(); ++i) counts[i] += c == kCandidates[i];
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < kCandidates.size(); ++i) {
      if (counts[i] > counts[best] || (best != 0 && counts[i] == counts[best])) best = i;
    }
    return kCandidates[best];
  }
  return ',';
}

std::expected<ImportFile, ApiError> parse_import_file(std::string_view text,
                                                      const std::optional<Columns>& columns,
                                                      std::string_view default_country) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<RawRow> rows = read_rows(text, import_delimiter(text));
  QUORVIX_TRY(check_row_count(rows));

  ImportFile file;
  const std::size_t first_data = read_header(rows.front().cells, columns, file);
  sort_rows(std::span(rows).subspan(first_data), default_country, file);
  return file;
}

}  // namespace quorvix::engine::research
