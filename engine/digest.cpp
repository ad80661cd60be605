/*
 * Hashes the bytes with libsodium in one call and writes the digest as hex.
 */
#include "engine/digest.h"

#include <array>

#include <sodium.h>

namespace quorvix::engine {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  // One character more, for the zero byte that sodium_bin2hex adds and pop_back removes.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

}  // namespace quorvix::engine
