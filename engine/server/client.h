#pragma once

// The client of the maker's server, as the engine open builds it: where the server is, how
// requests go out and the keys that verify the server's documents; and the device's signing
// key, which the engine holds apart, as the keyring gives its seed.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/secrets.h"

namespace quorvix::engine {

// The maker's server and its publishing key, kept here and nowhere else.
inline constexpr std::string_view kServerBase = "https://api.quorvix.app";
inline constexpr std::string_view kMakerWebsite = "https://quorvix.app";
inline constexpr std::string_view kClientVersion = "0.1.12";
// Verifies the signed configuration document; unpadded URL-safe base64 of 32 bytes.
inline constexpr std::string_view kConfigKey = "34-K8zGYQ8RzLPVMyX78OHSj8zjUqALop-OVHA6tgv0";

using PublicKey = std::array<std::uint8_t, 32>;

// The device's Ed25519 key; the secret half is wiped when the key goes and never leaves it.
class DeviceKey {
 public:
  explicit DeviceKey(const DeviceSeed& seed);
  DeviceKey(const DeviceKey& other);
  DeviceKey& operator=(const DeviceKey& other);
  ~DeviceKey();

  const PublicKey& public_key() const { return public_; }
  // The installation's identifier: the public key as unpadded URL-safe base64.
  const std::string& device_id() const { return device_id_; }
  // The Ed25519 signature of the text as unpadded URL-safe base64 (86 characters).
  std::string sign(std::string_view text) const;

 private:
  std::array<std::uint8_t, 64> secret_{};
  PublicKey public_{};
  std::string device_id_;
};

// Where requests go and whom they trust. Tests point the fixed origin at a fake server
// with a host map and its CA, and give their own configuration key.
struct ServerOptions {
  std::vector<std::string> connect_to = {};  // CURLOPT_CONNECT_TO entries
  std::string ca_pem = {};                   // trusted in place of the system's CAs
  std::string config_key = std::string(kConfigKey);
};

struct ServerClient {
  std::string base_url;
  std::string user_agent;  // "Quorvix/0.1.12 (desktop app; +https://quorvix.app)"
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds total_timeout{30};
  // Verify the server's signed documents; empty when the key did not decode, and then
  // every document is refused.
  std::vector<PublicKey> server_keys;
  std::vector<std::string> connect_to = {};
  std::string ca_pem = {};
};

ServerClient make_server_client(const ServerOptions& options = {});

// The 32 bytes of unpadded URL-safe base64, or none.
std::optional<PublicKey> public_key_bytes(std::string_view text);

// Unpadded URL-safe base64 of the bytes.
std::string base64url(const std::uint8_t* bytes, std::size_t size);

}  // namespace quorvix::engine
