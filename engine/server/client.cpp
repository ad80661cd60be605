#include "engine/server/client.h"

#include <sodium.h>

#include <cstdlib>

#include <fmt/format.h>

namespace quorvix::engine {

namespace {

// The server's public keys as unpadded URL-safe base64.
constexpr std::array<std::string_view, 1> kServerKeys = {
    "34-K8zGYQ8RzLPVMyX78OHSj8zjUqALop-OVHA6tgv0",
};

}  // namespace

DeviceKey::DeviceKey(const DeviceSeed& seed) {
  crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
}

DeviceKey::DeviceKey(const DeviceKey& other) : secret_(other.secret_), public_(other.public_) {}

DeviceKey& DeviceKey::operator=(const DeviceKey& other) {
  secret_ = other.secret_;
  public_ = other.public_;
  return *this;
}

DeviceKey::~DeviceKey() { sodium_memzero(secret_.data(), secret_.size()); }

ServerClient make_server_client(const DeviceSeed& seed) {
  std::vector<PublicKey> keys;
  for (auto text : kServerKeys) {
    auto key = token_bytes(text);
    if (!key) std::abort();  // a built-in key that does not decode is a broken build
    keys.push_back(*key);
  }
  return ServerClient{
      std::string(kServerBase),
      fmt::format("Quorvix/{} (desktop app; +{})", kClientVersion, kMakerWebsite),
      std::chrono::seconds{10},
      std::chrono::seconds{30},
      DeviceKey(seed),
      std::move(keys),
  };
}

}  // namespace quorvix::engine
