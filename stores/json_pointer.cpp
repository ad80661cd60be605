#include "stores/json_pointer.h"

#include <string>

namespace quorvix::stores {
namespace {

// "~1" is "/" and "~0" is "~"; any other "~" makes the token malformed.
bool unescape(std::string_view token, std::string& out) {
  out.clear();
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
      continue;
    }
    if (i + 1 == token.size()) return false;
    char next = token[++i];
    if (next == '0') {
      out += '~';
    } else if (next == '1') {
      out += '/';
    } else {
      return false;
    }
  }
  return true;
}

// An array index: "0", or digits without a leading zero.
bool read_index(std::string_view token, size_t& index) {
  if (token.empty() || token.size() > 18) return false;
  if (token.size() > 1 && token.front() == '0') return false;
  index = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    index = index * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

}  // namespace

const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* node = &root;
  std::string key;
  size_t start = 1;
  while (true) {
    size_t end = pointer.find('/', start);
    std::string_view token =
        pointer.substr(start, end == std::string_view::npos ? end : end - start);
    if (!unescape(token, key)) return nullptr;
    if (node->is_object()) {
      auto it = node->find(key);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      size_t index = 0;
      if (!read_index(key, index) || index >= node->size()) return nullptr;
      node = &(*node)[index];
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) return node;
    start = end + 1;
  }
}

}  // namespace quorvix::stores
