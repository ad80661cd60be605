/*
 * Splits a store name at the first usable separator, trims both sides, and swaps them when the
 * tail looks like the brand. Separators rank by table order, not by position: "Acme - Notes: Easy
 * Lists" is cut at the colon, giving "Acme - Notes" and "Easy Lists".
 */
#include "core/short_name.h"

#include <array>

#include "core/unicode.h"

namespace quorvix::core {

namespace {

// Tried in this order; the first that qualifies wins.
constexpr std::array<std::string_view, 7> kSeparators = {
    ": ", " - ", " \u2013 ", " \u2014 ", " | ", "\uFF1A", "\uFF5C",
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

ShortName short_name(std::string_view name) {
  for (std::string_view separator : kSeparators) {
    const std::size_t at = name.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view head = core::trim_white_space(name.substr(0, at));
    // A head this short moves on to the next separator, not to a later occurrence of the same one.
    if (core::code_point_count(head) <= 1) continue;
    const std::string_view tail = core::trim_white_space(name.substr(at + separator.size()));
    const bool swap = head.find(' ') != std::string_view::npos && !tail.empty() &&
                      tail.find(' ') == std::string_view::npos && is_ascii_alnum(tail.front());
    if (swap) return {std::string(tail), std::string(head)};
    return {std::string(head), std::string(tail)};
  }
  return {std::string(core::trim_white_space(name)), {}};
}

}  // namespace quorvix::core
