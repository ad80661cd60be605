#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stores/error.h"
#include "stores/url.h"

namespace quorvix::stores {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A proxy for every request. The credentials travel beside the address, so the
// address can be shown or logged without them.
struct ProxyAddress {
  std::string url;  // scheme, host and port
  std::optional<std::string> username = {};
  std::optional<std::string> password = {};

  bool operator==(const ProxyAddress&) const = default;
};

struct HttpClientOptions {
  std::optional<ProxyAddress> proxy = {};  // none: the system's proxy settings
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds timeout{45'000};  // the whole request, redirects included
  // Test hooks: CURLOPT_CONNECT_TO entries ("host:port:connect-host:connect-port"),
  // which also turn the system's proxy settings off, and PEM certificates
  // trusted in place of the system's.
  std::vector<std::string> connect_to = {};
  std::string ca_pem = {};
};

// An answer's status line and head, and its body when it was read.
struct HttpReply {
  uint16_t status = 0;
  Headers headers;  // names in lower case, values trimmed, in answer order
  std::string body;
  bool from_proxy = false;  // the proxy refused the tunnel with `status` (send only)

  // The first value of a header (name in lower case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// Which bodies to read, and how far.
struct BodyRule {
  std::function<bool(uint16_t status)> wanted;
  size_t cap = 0;         // more decoded bytes than this stop the transfer
  std::string too_large;  // the Unreadable text then
};

// A check that every redirect target must pass, as the first address did;
// it answers the error that refuses the target.
using AddressRule = std::function<std::optional<StoreError>(const Url&)>;

inline constexpr int kMaxRedirects = 4;

// The Unreadable text of an address refused for its scheme, before anything is sent.
inline constexpr std::string_view kNotHttps = "only https addresses are fetched";

// The HTTP client of every store request: fixed user agent, headers and
// time-outs, gzip and Brotli decoded, https only. Shared by all threads; each
// request has its own transfer, and connections, names and TLS sessions are
// pooled between them.
class HttpClient {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One GET with the headers, following redirects one at a time (at most
  // kMaxRedirects), each target https and passing `rule`.
  StoreResult<HttpReply> get(const Url& url, const Headers& headers, const AddressRule& rule,
                             const BodyRule& body) const;

  // One exchange that follows no redirect, so headers such as a key go nowhere but to
  // this address: a POST of `post_body` when one is given, else a GET. A proxy that
  // refuses the tunnel answers a reply with its status and `from_proxy` set.
  StoreResult<HttpReply> send(const Url& url, const Headers& headers,
                              const std::optional<std::string>& post_body,
                              const BodyRule& body) const;

  const HttpClientOptions& options() const;

 private:
  struct State;
  explicit HttpClient(std::unique_ptr<State> state);
  friend StoreResult<std::shared_ptr<const HttpClient>> build_http_client(HttpClientOptions);
  std::unique_ptr<State> state_;
};

// Fails with Unreadable and the client's error text.
StoreResult<std::shared_ptr<const HttpClient>> build_http_client(HttpClientOptions options = {});

// "Quorvix/<version> (desktop app; +<maker's address>)"
std::string_view user_agent();

// A transport failure as a store error: Timeout, Offline (no answer came:
// name, connection, TLS or sending failed) or Unreadable with the client's
// text. `answered` tells whether the answer's head had arrived.
StoreError classify_http_error(int curl_code, bool answered);

}  // namespace quorvix::stores
