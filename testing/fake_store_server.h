#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix::testing {

// How a fixture body travels; the server compresses it and names the encoding.
enum class Encoding { Identity, Gzip, Brotli };

// One answer of the fake server.
struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  Encoding encoding = Encoding::Identity;
  std::chrono::milliseconds delay{0};  // waited before the answer is sent
  // When set, the body is this many bytes of 'x' streamed in pieces (`body` is
  // ignored); the bytes actually written are counted in `body_bytes_sent`.
  uint64_t filler_bytes = 0;

  static Response text(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
};

// A request as the fake server saw it.
struct SeenRequest {
  std::string method;
  std::string host;  // the Host header
  std::string path;
  std::string target;  // the path with its query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header (case-insensitive name), or empty.
  std::string header(std::string_view name) const;
};

using Handler = std::function<Response(const SeenRequest&)>;

// An HTTPS server on 127.0.0.1 with a certificate for the given host names,
// signed by a CA made when the server starts. Clients reach it by mapping the
// host names to its port (connect_to_entries) and trusting ca_pem().
// Unknown paths answer 404 with the body "no fixture".
class FakeStoreServer {
 public:
  explicit FakeStoreServer(std::vector<std::string> hosts = {"localhost"});
  ~FakeStoreServer();
  FakeStoreServer(const FakeStoreServer&) = delete;
  FakeStoreServer& operator=(const FakeStoreServer&) = delete;

  // Serves the path (without query) for the method; a later call replaces an earlier one.
  void on(std::string method, std::string path, Response response);
  void on(std::string method, std::string path, Handler handler);

  int port() const;
  // "host:443:127.0.0.1:port" for every host of the certificate (CURLOPT_CONNECT_TO).
  std::vector<std::string> connect_to_entries() const;
  // The CA certificate in PEM form.
  const std::string& ca_pem() const;

  // Every request so far, in the order of arrival.
  std::vector<SeenRequest> requests() const;
  // Body bytes written so far by filler answers.
  uint64_t body_bytes_sent() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A port on 127.0.0.1 where nothing listens, so a connection is refused.
int refused_port();

// The body compressed as gzip or Brotli would travel.
std::string gzip(std::string_view body);
std::string brotli(std::string_view body);

}  // namespace quorvix::testing
