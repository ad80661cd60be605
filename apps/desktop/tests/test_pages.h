/*
 * Turns plain files into page table rows: each file is compressed with Brotli, and the SHA-256 of
 * its plain bytes is written as Base64. The constructor does all the work, in path order because
 * the input is a sorted map. table() gives a span into this object, so the object must outlive its
 * users.
 */
#pragma once

// Page tables made in the test, packed as the build packs the real one.

#include <brotli/encode.h>
#include <sodium.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "apps/desktop/page_assets.h"

namespace quorvix::desktop::testing {

class TestPages {
 public:
  explicit TestPages(const std::map<std::string, std::string>& files) {
    for (const auto& [path, plain] : files) {
      // The size goes in as the room available and comes back as the bytes written, hence the
      // resize afterwards.
      std::string packed(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                            reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      unsigned char digest[crypto_hash_sha256_BYTES];
      crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(plain.data()),
                         plain.size());
      // The length counts the closing NUL, which the resize below cuts off.
      std::string base64(sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL),
                         '\0');
      sodium_bin2base64(base64.data(), base64.size(), digest, sizeof digest,
                        sodium_base64_VARIANT_ORIGINAL);
      base64.resize(base64.find('\0'));
      // The strings are stored first, because the row must refer to the kept copies and not to the
      // locals of this loop.
      paths_.push_back(path);
      packed_.push_back(std::move(packed));
      digests_.push_back(std::move(base64));
      table_.push_back({paths_.back(), packed_.back(), plain.size(), digests_.back()});
    }
  }
  std::span<const PageAsset> table() const { return table_; }

 private:
  std::deque<std::string> paths_, packed_, digests_;  // stable addresses for the views
  std::vector<PageAsset> table_;
};

}  // namespace quorvix::desktop::testing
