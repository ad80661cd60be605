/*
 * Signs and verifies requests with libsodium and answers them through a FakeStoreServer.
 * TestKeyPair signs for the client side, while FakeMakerServer holds only the public key and
 * rebuilds the signed text from what arrived. A bad signature does not refuse a request: check()
 * just records the result, and the handler or the test decides what to do with it. requests() runs
 * the same check again over the recorded requests.
 */
#include "testing/fake_maker_server.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quorvix::testing {

namespace {

std::string base64url(const unsigned char* bytes, std::size_t size) {
  // The encoded length counts a terminating NUL, which pop_back removes: 32 bytes need a buffer of
  // 44 and give 43 characters.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  text.pop_back();
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

void ready() {
  // sodium_init answers 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) std::abort();
}

}  // namespace

TestKeyPair::TestKeyPair() {
  ready();
  crypto_sign_keypair(public_.data(), secret_.data());
}

// sodium_memzero is used because a plain memset just before the object dies may be optimized away.
TestKeyPair::~TestKeyPair() { sodium_memzero(secret_.data(), secret_.size()); }

std::string TestKeyPair::public_text() const { return key_text(public_); }

std::string TestKeyPair::sign(std::string_view bytes) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), secret_.data());
  return base64url(signature, sizeof signature);
}

std::string key_text(const KeyBytes& key) { return base64url(key.data(), key.size()); }

FakeMakerServer::FakeMakerServer(KeyBytes device_key)
    : device_key_(device_key), server_({"api.quorvix.app"}) {
  ready();
}

MakerRequest FakeMakerServer::check(const SeenRequest& seen) const {
  MakerRequest out{seen, false};
  if (seen.header("x-device") != key_text(device_key_)) return out;
  std::string signature_text = seen.header("x-signature");
  unsigned char signature[crypto_sign_BYTES];
  std::size_t length = 0;
  const char* end = nullptr;
  // Without an end pointer the decoder would reject trailing characters itself; with one it stops
  // there and succeeds, so the end is compared too. The length must be exactly 64 bytes, as the
  // verify call reads that many.
  if (sodium_base642bin(signature, sizeof signature, signature_text.data(), signature_text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length != sizeof signature || end != signature_text.data() + signature_text.size()) {
    return out;
  }
  // These parts and their order must match what the client signs. The target includes the query,
  // so a changed query breaks the signature; an empty body still adds the hash of zero bytes.
  std::string text = seen.method + "\n" + seen.target + "\n" + seen.header("x-time") + "\n" +
                     sha256_hex(seen.body);
  out.signature_ok =
      crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(text.data()),
                                  text.size(), device_key_.data()) == 0;
  return out;
}

void FakeMakerServer::on(std::string method, std::string path, Response response) {
  server_.on(std::move(method), std::move(path), std::move(response));
}

void FakeMakerServer::on(std::string method, std::string path, MakerHandler handler) {
  server_.on(std::move(method), std::move(path),
             [this, handler = std::move(handler)](const SeenRequest& seen) {
               return handler(check(seen));
             });
}

void FakeMakerServer::script(std::string method, std::string path,
                             std::vector<Response> responses) {
  struct Turns {
    std::mutex mutex;
    std::vector<Response> responses;
    std::size_t next = 0;
  };
  // The server copies the handler for each request, so the position lives in shared state; a
  // counter inside the lambda would start again with each copy. With two responses, requests one,
  // two and three get indexes 0, 1 and 1. The list needs at least one response.
  auto turns = std::make_shared<Turns>();
  turns->responses = std::move(responses);
  server_.on(std::move(method), std::move(path), [turns](const SeenRequest&) {
    std::lock_guard lock(turns->mutex);
    Response answer = turns->responses.at(std::min(turns->next, turns->responses.size() - 1));
    ++turns->next;
    return answer;
  });
}

std::vector<MakerRequest> FakeMakerServer::requests() const {
  std::vector<MakerRequest> out;
  for (const SeenRequest& seen : server_.requests()) out.push_back(check(seen));
  return out;
}

Response json_response(std::string body, int status) {
  Response r = Response::text(std::move(body), status);
  r.content_type = "application/json";
  return r;
}

Response error_response(int status, std::string_view code, std::string_view message) {
  // The code and message go in as given, so they must not need JSON escaping.
  return json_response(std::string(R"({"error":{"code":")") + std::string(code) +
                           R"(","message":")" + std::string(message) + R"(","requestId":"req-1"}})",
                       status);
}

}  // namespace quorvix::testing
