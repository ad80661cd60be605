#pragma once

#include <cstddef>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvix::core {

// Appends the text as a JSON string: quote and backslash escaped, the short escapes for
// \b \f \n \r \t, \u00XX (lower-case hex) for the other control characters, every other
// byte as it is.
void append_json_string(std::string& out, std::string_view text);

// Appends the shortest text that reads back as the same double, never looking like an
// integer ("4.0", "1e+21"); "null" when it is not finite.
void append_json_double(std::string& out, double d);
// Line (from 1) and column of the last of the first `read` bytes of a text, as the JSON
// parser counts them.
struct TextPlace {
  size_t line = 1;
  size_t column = 0;
};
TextPlace text_place(std::string_view text, size_t read);

// The JSON parser takes a NUL byte for the end of its input. No JSON text holds one (a string
// must escape it), so a text that the parser accepted is refused when this finds one: the
// place just past it, as the parser would have named it.
std::optional<TextPlace> nul_place(std::string_view text);
// "trailing characters at line 1 column 3"
std::string trailing_characters(TextPlace place);

// The message of a JSON library exception without its tag ("[json.exception.parse_error.101] "),
// which says nothing to a reader.
std::string_view json_error_text(std::string_view what);

class JsonInput;

// The input iterator of a JsonInput, for nlohmann's parser (json::parse, sax_parse).
class JsonInputIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  JsonInputIterator() = default;
  JsonInputIterator(JsonInput* input, size_t at) : input_(input), at_(at) {}

  reference operator*() const;
  JsonInputIterator& operator++();
  JsonInputIterator operator++(int) {
    JsonInputIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const JsonInputIterator& other) const { return at_ == other.at_; }

 private:
  JsonInput* input_ = nullptr;
  size_t at_ = 0;
};

// A JSON text as the parser reads it, from `start` (the first byte of a value, or of the text)
// to its end. It tells how far the parser has read, for the position of faults a reader finds
// itself, and it hands a number beyond the range of a double, which the parser would refuse
// outright wherever it stands, as `null` padded with spaces (lines and columns stay right). A
// reader skips such a value where it ignores the key, and asks `out_of_range` where it reads it.
class JsonInput {
 public:
  explicit JsonInput(std::string_view text, size_t start = 0);
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;

  JsonInputIterator begin() { return {this, start_}; }
  JsonInputIterator end() { return {this, text_.size()}; }

  std::string_view text() const { return text_; }
  // Bytes of the text the parser has taken, counted from the text's start.
  size_t read() const { return read_; }
  // Whether the `null` just read stood for a number out of range; call it once for each null.
  bool out_of_range();

 private:
  friend class JsonInputIterator;
  static constexpr char kNull[] = "null";
  static constexpr char kSpace = ' ';

  const char& at(size_t at) const {
    if (at >= replaced_begin_ && at < replaced_end_) [[unlikely]] {
      const size_t i = at - replaced_begin_;
      return i < 4 ? kNull[i] : kSpace;
    }
    return text_[at];
  }
  void advance(size_t at);
  void look_for_number(size_t at);

  std::string_view text_;
  size_t start_ = 0;
  size_t read_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  size_t replaced_begin_ = 0;  // the number being handed as null, if any
  size_t replaced_end_ = 0;
  std::vector<size_t> replaced_;  // where each such number began, in text order
  size_t replaced_seen_ = 0;
};

// Reads one JSON document strictly into a tree: no byte-order mark, nothing after the value (a
// NUL byte included). A number beyond the range of a double reads as null, so that a reader
// refuses it where it expects a number and skips it under a key it ignores. Throws nothing;
// the error is the reader's sentence with its line and column.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

inline JsonInputIterator::reference JsonInputIterator::operator*() const { return input_->at(at_); }
inline JsonInputIterator& JsonInputIterator::operator++() {
  input_->advance(at_++);
  return *this;
}

// The parser reads one character at a time and never goes back, so this follows whether it
// stands in a string; a number that starts outside one is looked at once, as a whole.
inline void JsonInput::advance(size_t at) {
  const char c = text_[at];
  read_ = at + 1;
  if (in_string_) {
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
    }
    return;
  }
  if (c == '"') {
    in_string_ = true;
    return;
  }
  if (read_ < text_.size() && read_ >= replaced_end_) {
    const char next = text_[read_];
    if (((next >= '0' && next <= '9') || next == '-') && (c < '0' || c > '9')) {
      look_for_number(read_);
    }
  }
}

}  // namespace quorvix::core
