#pragma once

#include <string>
#include <string_view>

namespace quorvix::stores {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid part, as the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace quorvix::stores
