/*
 * Prepares text for one CSV cell in two steps, the apostrophe first and the quoting second, so the
 * apostrophe ends up inside the quotes: =a,b becomes "'=a,b". The number check spares values such
 * as -5 from the apostrophe, so they stay numeric.
 */
#include "core/csv.h"

#include "core/ascii.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvix::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool reads_as_number(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  for (std::string_view word : {"inf", "infinity", "nan"}) {
    if (ascii_iequal(s, word)) return true;
  }
  size_t i = 0;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass, while "", "-" and "."
  // fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Leftover characters refuse the text: "-1+2" stops at the second sign and so counts as a
  // formula.
  return i == s.size();
}

std::string csv_cell(std::string_view text) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  const bool formula = !text.empty() &&
                       kFormulaStarts.find(text.front()) != std::string_view::npos &&
                       !reads_as_number(text);
  // Built by push_back and append: GCC 12 warns falsely (-Wrestrict) on assigning a literal
  // to a std::string at -O2.
  std::string cell;
  cell.reserve(text.size() + 1);
  if (formula) cell.push_back('\'');
  cell.append(text);
  // The semicolon is included because spreadsheets in some locales split columns on it.
  if (cell.find_first_of("\n\r\",;") == std::string::npos) return cell;
  std::string quoted = "\"";
  quoted.reserve(cell.size() + 2);
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace quorvix::core
