#pragma once

// SHA-256 digests written as lower-case hex, for keys made from their content.

#include <string>
#include <string_view>

namespace quorvix::engine {

// The 64 hex digits of the SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace quorvix::engine
