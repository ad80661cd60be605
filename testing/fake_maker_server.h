#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_store_server.h"

namespace quorvix::testing {

using KeyBytes = std::array<std::uint8_t, 32>;

// An Ed25519 key pair made when the test runs; nothing of it is kept anywhere.
class TestKeyPair {
 public:
  TestKeyPair();
  ~TestKeyPair();
  TestKeyPair(const TestKeyPair&) = delete;
  TestKeyPair& operator=(const TestKeyPair&) = delete;

  const KeyBytes& public_key() const { return public_; }
  std::string public_text() const;  // unpadded URL-safe base64, 43 characters
  // Signature of the bytes as unpadded URL-safe base64, 86 characters.
  std::string sign(std::string_view bytes) const;

 private:
  std::array<std::uint8_t, 64> secret_{};
  KeyBytes public_{};
};

// Unpadded URL-safe base64 of 32 bytes.
std::string key_text(const KeyBytes& key);

// A request to the fake maker server, with its signature checked.
struct MakerRequest {
  SeenRequest seen;
  // x-device names the expected device and x-signature verifies over
  // METHOD\nPATH\nx-time\nsha256hex(body) with its key.
  bool signature_ok = false;
};

using MakerHandler = std::function<Response(const MakerRequest&)>;

// The maker's server on 127.0.0.1 over HTTPS for "api.quorvix.app", reached like the fake
// store: the host map and the CA. It checks every signature with the device's public key and
// answers scripted statuses and bodies; unknown paths answer 404 "no fixture".
class FakeMakerServer {
 public:
  explicit FakeMakerServer(KeyBytes device_key);

  void on(std::string method, std::string path, Response response);
  void on(std::string method, std::string path, MakerHandler handler);
  // Answers in turn, the last one again once they run out.
  void script(std::string method, std::string path, std::vector<Response> responses);

  std::vector<std::string> connect_to_entries() const { return server_.connect_to_entries(); }
  const std::string& ca_pem() const { return server_.ca_pem(); }

  std::vector<MakerRequest> requests() const;
  MakerRequest check(const SeenRequest& seen) const;

 private:
  KeyBytes device_key_;
  FakeStoreServer server_;
};

// A JSON answer with the status.
Response json_response(std::string body, int status = 200);

// {"error":{"code","message","requestId"}} with the status.
Response error_response(int status, std::string_view code, std::string_view message);

}  // namespace quorvix::testing
