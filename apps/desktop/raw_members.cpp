/*
 * Splits one JSON object into keys and raw value texts by a single pass over the characters. An
 * index moves forward through the skip functions, each leaving it just past what it consumed, and
 * raw_members cuts the values out between two positions. Only keys go through the JSON parser.
 */
#include "apps/desktop/raw_members.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quorvix::desktop {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_blanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && blank(text[at])) ++at;
}

// From the opening quote; at ends after the closing one. False when the text ends first.
bool skip_string(std::string_view text, std::size_t& at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      // Steps over the escaped character, so the quote in \" does not end the string.
      ++at;
    } else if (text[at] == '"') {
      ++at;
      return true;
    }
  }
  return false;
}

// One value from `at`; its end and depth, or false when the text ends inside it.
bool skip_value(std::string_view text, std::size_t& at, std::size_t& depth) {
  depth = 0;
  std::size_t open = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      // Strings are skipped whole, so brackets and commas inside them do not count.
      if (!skip_string(text, at)) return false;
      if (open == 0) return true;
      continue;
    }
    if (c == '{' || c == '[') {
      ++open;
      // For {"a":[1]} open goes 1, 2, 1, 0 and depth stays at 2.
      depth = std::max(depth, open);
    } else if (c == '}' || c == ']') {
      if (open == 0) return true;  // the end of the object holding a scalar
      if (--open == 0) {
        ++at;
        return true;
      }
    } else if (open == 0 && (c == ',' || blank(c))) {
      return true;
    }
    ++at;
  }
  // A scalar may run to the end of the text; an array or object still open may not.
  return open == 0;
}

}  // namespace

std::size_t nesting_depth(std::string_view value) {
  std::size_t at = 0, depth = 0;
  // The result is ignored, so a text that ends early gives the depth reached up to there.
  skip_value(value, at, depth);
  return depth;
}

std::expected<std::vector<RawMember>, std::string> raw_members(std::string_view text) {
  std::vector<RawMember> members;
  std::size_t at = 0;
  skip_blanks(text, at);
  if (at >= text.size() || text[at] != '{') return std::unexpected("the message is not an object");
  ++at;
  skip_blanks(text, at);
  // The empty object is handled apart, so the loop can demand a key after each comma and {"a":1,}
  // is refused.
  if (at < text.size() && text[at] == '}') {
    ++at;
  } else {
    while (true) {
      skip_blanks(text, at);
      if (at >= text.size() || text[at] != '"') return std::unexpected("a key is not a text");
      const std::size_t key_start = at;
      if (!skip_string(text, at)) return std::unexpected("a key does not end");
      RawMember member;
      // With exceptions off, a bad key gives a discarded value, which is_string rejects.
      const auto key =
          nlohmann::json::parse(text.substr(key_start, at - key_start), nullptr, false);
      if (!key.is_string()) return std::unexpected("a key does not read");
      member.key = key.get<std::string>();
      skip_blanks(text, at);
      if (at >= text.size() || text[at] != ':') return std::unexpected("a key has no value");
      ++at;
      skip_blanks(text, at);
      const std::size_t value_start = at;
      // In {"a":,} skip_value succeeds without moving, and the comparison catches the empty value.
      if (!skip_value(text, at, member.depth) || at == value_start) {
        return std::unexpected("a value does not end");
      }
      // A view into text, so the caller must keep that text alive as long as the members.
      member.value = text.substr(value_start, at - value_start);
      members.push_back(std::move(member));
      skip_blanks(text, at);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == '}') {
        ++at;
        break;
      }
      return std::unexpected("the object does not end");
    }
  }
  skip_blanks(text, at);
  if (at != text.size()) return std::unexpected("text after the object");
  return members;
}

}  // namespace quorvix::desktop
