#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <simdjson.h>

#include "stores/error.h"

namespace quorvix::stores {

// Store answers run to megabytes, so the App Store readers take them with simdjson, many times
// faster than the tree reader used for the program's own documents. Only their sources include
// this header.

using JsonNode = simdjson::dom::element;

// One parsed answer; the nodes taken from it live as long as it does.
class JsonAnswer {
 public:
  // Fails with Unreadable and the JSON reader's message, its line and column included.
  static StoreResult<JsonAnswer> parse(std::string_view text);

  JsonNode root() const { return root_; }

 private:
  JsonAnswer(std::unique_ptr<simdjson::dom::parser> parser, JsonNode root)
      : parser_(std::move(parser)), root_(root) {}

  std::unique_ptr<simdjson::dom::parser> parser_;  // owns what the nodes point into
  JsonNode root_;
};

// The member of an object; none for a missing key, a missing node or a node of another kind.
std::optional<JsonNode> json_member(std::optional<JsonNode> object, std::string_view key);

// The node's array, none for any other kind. Loop over the returned value itself: it must
// outlive the loop.
std::optional<simdjson::dom::array> json_array(std::optional<JsonNode> node);

// The node's string, none for any other kind. Views into the answer.
std::optional<std::string_view> json_string(std::optional<JsonNode> node);

// The node's value when it is a non-negative integer.
std::optional<uint64_t> json_count(std::optional<JsonNode> node);

// The node's value when it is a number of any kind, as a 64-bit float.
std::optional<double> json_number(std::optional<JsonNode> node);

// The node a JSON pointer (RFC 6901) leads to; a malformed pointer leads nowhere.
std::optional<JsonNode> json_at(JsonNode root, std::string_view pointer);

}  // namespace quorvix::stores
