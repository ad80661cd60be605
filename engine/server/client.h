#pragma once

// The client of the maker's server, as the engine open builds it: where the server is, how
// requests go out, the device's signing key and the keys that verify the server's documents.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/secrets.h"

namespace quorvix::engine {

inline constexpr std::string_view kServerBase = "https://api.quorvix.app";
inline constexpr std::string_view kMakerWebsite = "https://quorvix.app";
inline constexpr std::string_view kClientVersion = "0.1.12";

using PublicKey = std::array<std::uint8_t, 32>;

// The device's Ed25519 key; the secret half is wiped when the key goes.
class DeviceKey {
 public:
  explicit DeviceKey(const DeviceSeed& seed);
  DeviceKey(const DeviceKey& other);
  DeviceKey& operator=(const DeviceKey& other);
  ~DeviceKey();

  const PublicKey& public_key() const { return public_; }

 private:
  std::array<std::uint8_t, 64> secret_{};
  PublicKey public_{};
};

struct ServerClient {
  std::string base_url;
  std::string user_agent;  // "Quorvix/0.1.12 (desktop app; +https://quorvix.app)"
  std::chrono::seconds connect_timeout{10};
  std::chrono::seconds total_timeout{30};
  DeviceKey device_key;
  std::vector<PublicKey> server_keys;  // verify the server's signed documents
};

ServerClient make_server_client(const DeviceSeed& seed);

}  // namespace quorvix::engine
