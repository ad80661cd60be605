#include "engine/settings/strict_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/unicode.h"

namespace quorvix::engine {

namespace {

using Json = nlohmann::ordered_json;

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number that from_chars finds out of range: infinite when it is 1 or more (its first
// significant digit stands at the units or above), else it rounds to zero.
double out_of_range_value(std::string_view token) {
  const bool negative = token.starts_with('-');
  const std::size_t e = std::min(token.find_first_of("eE"), token.size());
  const std::string_view mantissa = token.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  const double zero = negative ? -0.0 : 0.0;
  if (first == std::string_view::npos) return zero;
  // The value lies in [10^(magnitude-1), 10^magnitude) before the exponent.
  const long long magnitude = first < point ? static_cast<long long>(point - first)
                                            : -static_cast<long long>(first - point - 1);
  long long exponent = 0;
  std::size_t i = e + 1;
  bool minus = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) minus = token[i++] == '-';
  for (; i < token.size(); ++i) {
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
  }
  if (minus) exponent = -exponent;
  const double inf = std::numeric_limits<double>::infinity();
  return magnitude + exponent > 0 ? (negative ? -inf : inf) : zero;
}

class Reader {
 public:
  Reader(std::string_view text, const StrictJsonOptions& options)
      : text_(text), options_(options) {}

  std::expected<Json, StrictJsonError> read() {
    Json value;
    if (!read_value(value, 0)) return std::unexpected(std::move(*error_));
    skip_space();
    if (at_ < text_.size()) {
      fail("trailing characters", at_);
      return std::unexpected(std::move(*error_));
    }
    return value;
  }

 private:
  bool fail(std::string message, std::size_t at) {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    error_ = StrictJsonError{std::move(message), line, at - line_start};
    return false;
  }

  bool refuse(std::string message) {
    error_ = StrictJsonError{std::move(message), 0, 0};
    return false;
  }

  bool eof() const { return at_ >= text_.size(); }

  void skip_space() {
    while (!eof() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool read_value(Json& out, std::size_t depth) {
    skip_space();
    if (eof()) return fail("EOF while parsing a value", at_);
    switch (text_[at_]) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!read_string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        return read_word("true", Json(true), out);
      case 'f':
        return read_word("false", Json(false), out);
      case 'n':
        return read_word("null", Json(nullptr), out);
      default:
        if (text_[at_] == '-' || is_digit(text_[at_])) return read_number(out);
        return fail("expected value", at_);
    }
  }

  bool read_word(std::string_view word, Json value, Json& out) {
    for (char c : word) {
      if (eof()) return fail("EOF while parsing a value", at_);
      if (text_[at_] != c) return fail("expected ident", at_);
      ++at_;
    }
    out = std::move(value);
    return true;
  }

  bool read_object(Json& out, std::size_t depth) {
    if (depth > options_.max_depth) return refuse("recursion limit exceeded");
    ++at_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    // Where each key stands: an ordered object finds a key only by walking its members.
    std::unordered_map<std::string, std::size_t> index;
    skip_space();
    if (!eof() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      skip_space();
      if (eof()) return fail("EOF while parsing an object", at_);
      if (text_[at_] != '"') return fail("key must be a string", at_);
      std::string key;
      if (!read_string(key)) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing an object", at_);
      if (text_[at_] != ':') return fail("expected `:`", at_);
      ++at_;
      const auto seen = index.find(key);
      if (seen != index.end() && options_.repeated_key) {
        if (auto refusal = options_.repeated_key(path_, key)) return refuse(std::move(*refusal));
      }
      path_.push_back(key);
      Json member;
      if (!read_value(member, depth)) return false;
      path_.pop_back();
      if (seen != index.end()) {
        members.begin()[seen->second].second = std::move(member);  // the later member, in place
      } else {
        index.emplace(key, members.size());
        members.emplace_back(std::move(key), std::move(member));
      }
      skip_space();
      if (eof()) return fail("EOF while parsing an object", at_);
      if (text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (text_[at_] != ',') return fail("expected `,` or `}`", at_);
      ++at_;
      skip_space();
      if (!eof() && text_[at_] == '}') return fail("trailing comma", at_);
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (depth > options_.max_depth) return refuse("recursion limit exceeded");
    ++at_;
    out = Json::array();
    skip_space();
    if (!eof() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    path_.emplace_back("[]");
    while (true) {
      Json element;
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_space();
      if (eof()) return fail("EOF while parsing a list", at_);
      if (text_[at_] == ']') {
        ++at_;
        path_.pop_back();
        return true;
      }
      if (text_[at_] != ',') return fail("expected `,` or `]`", at_);
      ++at_;
      skip_space();
      if (!eof() && text_[at_] == ']') return fail("trailing comma", at_);
    }
  }

  std::optional<std::uint32_t> hex4() {
    if (text_.size() - at_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[at_ + k];
      int d = is_digit(c)              ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    at_ += 4;
    return v;
  }

  bool read_string(std::string& out) {
    const std::size_t start = at_;
    ++at_;
    while (true) {
      if (eof()) return fail("EOF while parsing a string", at_);
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        break;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", at_);
      }
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      ++at_;
      if (eof()) return fail("EOF while parsing a string", at_);
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return fail("invalid escape", at_);
          std::uint32_t cp = *unit;
          if (cp >= 0xDC00 && cp <= 0xDFFF)
            return fail("lone trailing surrogate in hex escape", at_);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") {
              return fail("lone leading surrogate in hex escape", at_);
            }
            at_ += 2;
            auto low = hex4();
            if (!low) return fail("invalid escape", at_);
            if (*low < 0xDC00 || *low > 0xDFFF) {
              return fail("lone leading surrogate in hex escape", at_);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail("invalid escape", at_ - 1);
      }
    }
    if (!core::is_valid_utf8(out)) return fail("invalid unicode code point", start);
    return true;
  }

  bool read_number(Json& out) {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    if (eof() || !is_digit(text_[at_])) return fail("invalid number", at_);
    if (text_[at_] == '0') {
      ++at_;
    } else {
      while (!eof() && is_digit(text_[at_])) ++at_;
    }
    bool whole = true;
    if (!eof() && text_[at_] == '.') {
      whole = false;
      ++at_;
      if (eof() || !is_digit(text_[at_])) return fail("invalid number", at_);
      while (!eof() && is_digit(text_[at_])) ++at_;
    }
    if (!eof() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      whole = false;
      ++at_;
      if (!eof() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (eof() || !is_digit(text_[at_])) return fail("invalid number", at_);
      while (!eof() && is_digit(text_[at_])) ++at_;
    }
    const std::string_view token = text_.substr(start, at_ - start);
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (whole) {
      if (token.starts_with('-')) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc{}) {
          out = v;
          return true;
        }
      }
    }
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) d = out_of_range_value(token);
    out = d;
    return true;
  }

  std::string_view text_;
  const StrictJsonOptions& options_;
  std::size_t at_ = 0;
  std::vector<std::string> path_;
  std::optional<StrictJsonError> error_;
};

}  // namespace

std::expected<nlohmann::ordered_json, StrictJsonError> read_strict_json(
    std::string_view text, const StrictJsonOptions& options) {
  // A byte-order mark is not white space: nothing the program writes starts with one.
  return Reader(text, options).read();
}

}  // namespace quorvix::engine
