/*
 * Walks a parsed JSON tree by a pointer string, one token per step. resolve_pointer cuts out each
 * token, unescapes it into a reused key, then looks that up as an object member or, through
 * pointer_index, as an array position. The result points into the caller's tree and lives no
 * longer than it.
 */
#include "stores/json_pointer.h"

#include "core/ascii.h"

#include <string>

namespace quorvix::stores {
bool unescape_pointer_token(std::string_view token, std::string& out) {
  out.clear();
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '~') {
      out += token[i];
    } else if (i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[++i] == '0' ? '~' : '/';
    } else {
      return false;
    }
  }
  return true;
}

std::optional<size_t> pointer_index(std::string_view token) {
  // Eighteen digits stay below 2^63, so no accepted index overflows a 64-bit size; "0" passes,
  // "01" does not.
  if (token.size() > 18 || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  auto index = core::parse_decimal(token);
  if (!index) return std::nullopt;
  return static_cast<size_t>(*index);
}

const nlohmann::json* resolve_pointer(const nlohmann::json& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const nlohmann::json* node = &root;
  std::string key;
  size_t start = 1;
  while (true) {
    // A trailing "/" still leaves one last, empty token, so "/a/" looks for the key "" inside "a".
    size_t end = pointer.find('/', start);
    std::string_view token =
        pointer.substr(start, end == std::string_view::npos ? end : end - start);
    if (!unescape_pointer_token(token, key)) return nullptr;
    if (node->is_object()) {
      auto it = node->find(key);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      auto index = pointer_index(key);
      if (!index || *index >= node->size()) return nullptr;
      node = &(*node)[*index];
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) return node;
    start = end + 1;
  }
}

}  // namespace quorvix::stores
