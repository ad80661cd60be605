/*
 * Parses store answers and offers lookups that can be chained without checks in between. A
 * document goes to simdjson first; if that refuses it, nlohmann's reader either explains the fault
 * or rewrites the document for a second try. The lookups take an optional node and pass none
 * along, so a chain of them needs one test at its end.
 */
#include "stores/app_store_json.h"

#include <exception>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_text.h"
#include "stores/json_pointer.h"

namespace quorvix::stores {
namespace {

std::optional<JsonNode> element_at(JsonNode node, size_t index) {
  simdjson::dom::array array;
  if (node.get_array().get(array)) return std::nullopt;
  for (JsonNode item : array) {
    // The index counts down to the wanted item: for index 2 the test sees 2, 1, then 0 at the
    // third item.
    if (index-- == 0) return item;
  }
  return std::nullopt;
}

}  // namespace

StoreResult<JsonAnswer> JsonAnswer::parse(std::string_view text) {
  // Nodes point into the document held by the parser. Keeping the parser on the heap lets a
  // JsonAnswer be moved without moving what its nodes refer to.
  auto parser = std::make_unique<simdjson::dom::parser>();
  JsonNode root;
  simdjson::error_code error = parser->parse(text.data(), text.size()).get(root);
  if (!error) return JsonAnswer(std::move(parser), root);
  // The tree reader names the position of a fault. It also takes integers beyond 64 bits as
  // floats and numbers beyond a double as null, and its own writing of such a document reads
  // here. Deeper documents than the fast reader takes are refused before that writing, which
  // would recurse once per level.
  bool too_deep = false;
  auto depth_check = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (static_cast<size_t>(depth) > parser->max_depth()) too_deep = true;
    // Once the flag is set, further values are discarded but reading goes on, so a syntax error
    // later in the text is reported instead of the depth.
    return !too_deep;
  };
  std::string again;
  try {
    core::JsonInput input(text);
    nlohmann::json doc = nlohmann::json::parse(input.begin(), input.end(), depth_check);
    if (too_deep) {
      return std::unexpected(
          StoreError::unreadable(simdjson::error_message(simdjson::DEPTH_ERROR)));
    }
    // nlohmann's lexer takes a NUL byte as the end of input, so what follows one could go unread;
    // such text is refused here.
    if (auto nul = core::nul_place(text)) {
      return std::unexpected(StoreError::unreadable(core::trailing_characters(*nul)));
    }
    // Writing throws on strings that are not valid UTF-8, which is why it stays inside the try
    // block.
    again = doc.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(StoreError::unreadable(std::string(core::json_error_text(e.what()))));
  } catch (const std::exception& e) {
    return std::unexpected(StoreError::unreadable(e.what()));
  }
  // This replaces the parser's earlier document. The strings are copied into the parser's own
  // buffer, so the nodes do not depend on the local text.
  error = parser->parse(again).get(root);
  if (error) return std::unexpected(StoreError::unreadable(simdjson::error_message(error)));
  return JsonAnswer(std::move(parser), root);
}

std::optional<JsonNode> json_member(std::optional<JsonNode> node, std::string_view key) {
  simdjson::dom::object object;
  JsonNode value;
  // A simdjson error code converts to true on failure, so the chain stops at the first step that
  // fails.
  if (!node || node->get_object().get(object) || object.at_key(key).get(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<simdjson::dom::array> json_array(std::optional<JsonNode> node) {
  simdjson::dom::array array;
  if (!node || node->get_array().get(array)) return std::nullopt;
  return array;
}

std::optional<std::string_view> json_string(std::optional<JsonNode> node) {
  std::string_view text;
  if (!node || node->get_string().get(text)) return std::nullopt;
  return text;
}

std::optional<uint64_t> json_count(std::optional<JsonNode> node) {
  uint64_t value = 0;
  // 12 gives 12, while -1 and 12.0 give none.
  if (!node || !node->is_uint64() || node->get_uint64().get(value)) return std::nullopt;
  return value;
}

std::optional<double> json_number(std::optional<JsonNode> node) {
  double value = 0;
  if (!node || !node->is_number() || node->get_double().get(value)) return std::nullopt;
  return value;
}

std::optional<JsonNode> json_at(JsonNode root, std::string_view pointer) {
  if (pointer.empty()) return root;
  if (pointer.front() != '/') return std::nullopt;
  std::optional<JsonNode> node = root;
  std::string key;
  size_t start = 1;
  while (true) {
    size_t end = pointer.find('/', start);
    std::string_view token =
        pointer.substr(start, end == std::string_view::npos ? end : end - start);
    // Unescaping comes after the split at slashes, so an escaped slash ("~1") stays part of its
    // key.
    if (!unescape_pointer_token(token, key)) return std::nullopt;
    if (node->is_object()) {
      node = json_member(node, key);
    } else if (node->is_array()) {
      // The same token can be a key or an index: in "/a/0", the "0" picks the first item if "a" is
      // an array and the member named "0" if it is an object.
      auto index = pointer_index(key);
      node = index ? element_at(*node, *index) : std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!node || end == std::string_view::npos) return node;
    start = end + 1;
  }
}

}  // namespace quorvix::stores
