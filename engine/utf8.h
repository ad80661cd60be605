#pragma once

#include <string_view>

#include "core/unicode.h"

namespace quorvix::engine {

// True when the text is well-formed UTF-8.
inline bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    if (core::next_code_point(text, pos) == core::kReplacement &&
        text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

}  // namespace quorvix::engine
