#pragma once

// Request heads of the shapes that fill a server's memory for a head in different ways: one
// long field, many short fields, many cookies in one field.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvix::testing {

struct HeadShape {
  std::string_view what;
  std::size_t line;      // bytes of each field line (or each cookie with its "; "); 0: one field
  bool cookies = false;  // the lines are cookies of one Cookie field
};

inline constexpr HeadShape kHeadShapes[] = {
    {"one long field", 0},
    {"fields of 100 bytes", 100},
    {"fields of 40 bytes", 40},
    {"fields of 20 bytes", 20},
    {"fields of 10 bytes", 10},
    {"cookies of 96 bytes", 98, true},
    {"cookies of 20 bytes", 22, true},
    {"cookies of 8 bytes", 10, true},
};

// Field lines of the shape, `size` bytes in all (at least one line's worth).
inline std::string head_fields(const HeadShape& shape, std::size_t size) {
  if (shape.line == 0)
    return "X-Big: " + std::string(std::max<std::size_t>(size, 10) - 9, 'v') + "\r\n";
  std::string out;
  if (shape.cookies) {
    out = "Cookie: ";
    for (std::size_t i = 0; out.size() + shape.line + 2 <= size; ++i) {
      if (i > 0) out += "; ";
      out += fmt::format("c{:05}={}", i, std::string(shape.line - 9, 'v'));
    }
    out += std::string(size > out.size() + 2 ? size - out.size() - 2 : 0, 'v') + "\r\n";
    return out;
  }
  for (std::size_t i = 0; out.size() + 2 * shape.line <= size; ++i) {
    out += fmt::format("X{:0{}}: v\r\n", i, shape.line - 6);
  }
  const std::size_t rest = size - out.size();
  return out + fmt::format("X-Last: {}\r\n", std::string(rest > 10 ? rest - 10 : 1, 'v'));
}

}  // namespace quorvix::testing
