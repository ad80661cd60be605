#pragma once

// ASCII-only text rules for protocol texts (header names, codes, schemes, ids), where a
// Unicode rule would be wrong.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::core {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text);

// Equal but for the case of ASCII letters.
bool ascii_iequal(std::string_view a, std::string_view b);

// The value of one or more decimal digits and nothing else; none for any other text or a
// value past 64 bits.
std::optional<std::uint64_t> parse_decimal(std::string_view digits);

}  // namespace quorvix::core
