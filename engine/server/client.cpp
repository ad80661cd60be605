/*
 * Builds what the engine needs to reach its server: the client settings with the keys that verify
 * signed documents, and the device's Ed25519 key pair. The device id and the signatures share one
 * text form, made by base64url.
 */
#include "engine/server/client.h"

#include <sodium.h>

#include <fmt/format.h>

namespace quorvix::engine {

std::string base64url(const std::uint8_t* bytes, std::size_t size) {
  // The macro's length includes the terminating zero: 32 bytes need 43 characters and so 44 here,
  // and the 64 bytes of a signature need 87.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<PublicKey> public_key_bytes(std::string_view text) {
  auto bytes = token_bytes(text);
  if (!bytes) return std::nullopt;
  return *bytes;
}

DeviceKey::DeviceKey(const DeviceSeed& seed) {
  crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
  device_id_ = base64url(public_.data(), public_.size());
}

DeviceKey::DeviceKey(const DeviceKey& other)
    : secret_(other.secret_), public_(other.public_), device_id_(other.device_id_) {}

// Each copy owns its own secret and wipes it itself. Assignment overwrites the old secret in
// place, and self-assignment changes nothing.
DeviceKey& DeviceKey::operator=(const DeviceKey& other) {
  secret_ = other.secret_;
  public_ = other.public_;
  device_id_ = other.device_id_;
  return *this;
}

// Unlike a plain memset just before the storage ends, sodium_memzero is not optimised away.
DeviceKey::~DeviceKey() { sodium_memzero(secret_.data(), secret_.size()); }

std::string DeviceKey::sign(std::string_view text) const {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  // The length output may be null because a detached Ed25519 signature is always 64 bytes.
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secret_.data());
  return base64url(signature.data(), signature.size());
}

ServerClient make_server_client(const ServerOptions& options) {
  std::vector<PublicKey> keys;
  // A key that does not decode leaves none, so documents are refused, never let through.
  if (auto key = public_key_bytes(options.config_key)) keys.push_back(*key);
  return ServerClient{
      std::string(kServerBase),
      fmt::format("Quorvix/{} (desktop app; +{})", kClientVersion, kMakerWebsite),
      std::chrono::seconds{10},
      std::chrono::seconds{30},
      std::move(keys),
      options.connect_to,
      options.ca_pem,
  };
}

}  // namespace quorvix::engine
