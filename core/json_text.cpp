/*
 * Writes JSON strings and doubles, and parses JSON through nlohmann's parser with errors returned
 * as text instead of thrown. The parser reads through JsonInput, which looks ahead at each
 * candidate position for a number too large for a double and notes where it starts. Places in
 * error texts are computed from the count of characters read.
 */
#include "core/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace quorvix::core {

void append_json_string(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    // Where char is signed, a byte from 0x80 up would be negative, pass the test for control
    // characters and index kHex out of bounds. As unsigned it is copied unchanged, so the output
    // is valid UTF-8 only if the input is.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_json_double(std::string& out, double d) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  // Gives the shortest text that reads back as the same double, at most 24 characters, so the
  // buffer always suffices.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // Keeps a whole value recognisable as floating point: 3 is written as 3.0, while 1e+22 stays as
  // it is.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

TextPlace text_place(std::string_view text, size_t read) {
  TextPlace place;
  size_t line_start = 0;
  for (size_t i = 0; i < read && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++place.line;
      line_start = i + 1;
    }
  }
  // The column is that of the last character read, counted from 1: four characters into "a\nbc" it
  // is 2. Just after a line break it is 0.
  place.column = read - line_start;
  return place;
}

std::optional<TextPlace> nul_place(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return text_place(text, nul + 1);
}

std::string trailing_characters(TextPlace place) {
  return fmt::format("trailing characters at line {} column {}", place.line, place.column);
}

// Cuts the bracketed id that nlohmann puts before its messages: "[json.exception.out_of_range.403]
// key 'lang' not found" becomes "key 'lang' not found". The result points into the argument, so it
// has to be copied before the exception goes away.
std::string_view json_error_text(std::string_view what) {
  if (what.starts_with('[')) {
    if (auto close = what.find("] "); close != std::string_view::npos)
      what.remove_prefix(close + 2);
  }
  return what;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character that may stand in a number or a literal: one of these just before a digit means
// that no number starts there.
bool continues_token(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// The length of the JSON number at the start of the text (-?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?), 0 when there is none.
size_t number_length(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone, so "012" has length 1; look_for_number then sees the digit that
  // follows and drops the token.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// Whether a JSON number is too large for a double (a too small one reads as zero).
bool beyond_double(std::string_view number) {
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc::result_out_of_range) return false;
  // Too large or too small: the power of ten of the first significant digit tells which.
  std::string_view mantissa = number.substr(0, number.find_first_of("eE"));
  int64_t exponent = 0;
  if (mantissa.size() < number.size()) {
    std::string_view digits = number.substr(mantissa.size() + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    // The cap keeps a very long exponent from overflowing the integer and is still far beyond the
    // range of a double.
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  if (mantissa.starts_with('-')) mantissa.remove_prefix(1);
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const size_t whole = std::min(mantissa.find('.'), mantissa.size());
  // For 123.4e400 the first digit has power 2, and 2 + 400 is positive, so the number is too
  // large. For 0.001e-400 the power is -3, and the sum of -403 means too small.
  const int64_t power = first < whole ? static_cast<int64_t>(whole - first - 1)
                                      : -static_cast<int64_t>(first - whole);
  return power + exponent > 0;
}

}  // namespace

JsonInput::JsonInput(std::string_view text, size_t start)
    : text_(text), start_(std::min(start, text.size())), read_(start_) {
  look_for_number(start_);
}

// `at` follows a character outside a string that is no digit; a number token starts there
// unless a letter or a sign stands just before it.
void JsonInput::look_for_number(size_t at) {
  // The first comparison also keeps the index from going below the start of the input.
  if (at > start_ && continues_token(text_[at - 1])) return;
  if (at >= text_.size() || !(is_digit(text_[at]) || text_[at] == '-')) return;
  const size_t length = number_length(text_.substr(at));
  if (length == 0) return;
  const size_t end = at + length;
  if (end < text_.size() && continues_token(text_[end])) return;  // not a number token
  if (!beyond_double(text_.substr(at, length))) return;
  replaced_begin_ = at;
  replaced_end_ = end;
  replaced_.push_back(at);
}

bool JsonInput::out_of_range() {
  // Reports one noted number per call, in the order noted, and only after its first character has
  // been read; the counter keeps it from being reported twice.
  if (replaced_seen_ < replaced_.size() && replaced_[replaced_seen_] < read_) {
    ++replaced_seen_;
    return true;
  }
  return false;
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  // nlohmann's parser would skip a byte order mark silently, so it is refused here before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("expected value at line 1 column 1"));
  }
  try {
    JsonInput input(text);
    nlohmann::json doc = nlohmann::json::parse(input.begin(), input.end());
    // The parser takes a NUL after the value as the end of input and would ignore what follows, so
    // a document that parsed is still refused if it holds one.
    if (auto nul = nul_place(text)) return std::unexpected(trailing_characters(*nul));
    return doc;
  } catch (const std::exception& e) {
    std::string_view what = json_error_text(e.what());
    return std::unexpected(std::string(what));
  }
}

}  // namespace quorvix::core
