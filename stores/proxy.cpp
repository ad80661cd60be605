/*
 * Reads a proxy address with libcurl's URL parser and builds an HTTP client that uses it.
 * read_proxy_address reduces the text to scheme, host and port and keeps the credentials apart
 * from them; client_with_proxy puts the result into the given options.
 */
#include "stores/proxy.h"

#include <curl/curl.h>

#include <array>
#include <memory>

namespace quorvix::stores {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Handle = std::unique_ptr<CURLU, UrlFree>;

struct SchemeInfo {
  std::string_view scheme;
  std::string_view default_port;
};
// Serves both as the list of accepted schemes and as the source of the port when the address names
// none.
constexpr std::array kProxySchemes = {
    SchemeInfo{"http", "80"},      SchemeInfo{"https", "443"},   SchemeInfo{"socks4", "1080"},
    SchemeInfo{"socks4a", "1080"}, SchemeInfo{"socks5", "1080"}, SchemeInfo{"socks5h", "1080"},
};

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) {
    return std::nullopt;
  }
  // The text belongs to libcurl, so it is copied before curl_free releases it.
  std::string out(value);
  curl_free(value);
  return out;
}

CURLUcode parse(CURLU* handle, const std::string& text) {
  // The flag lets the parser take schemes libcurl has no transfer handler for, such as socks5;
  // kProxySchemes decides later which are accepted.
  return curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
}

// The parser's failures that mean "no scheme" or "no host".
bool lacks_scheme_or_host(CURLUcode rc) {
  return rc == CURLUE_BAD_SCHEME || rc == CURLUE_BAD_SLASHES || rc == CURLUE_NO_HOST ||
         rc == CURLUE_NO_SCHEME;
}

StoreError bad_address(std::string_view why) {
  return StoreError::unreadable("proxy address: " + std::string(why));
}

}  // namespace

StoreResult<ProxyAddress> read_proxy_address(std::string_view text) {
  Handle handle(curl_url());
  if (!handle) return std::unexpected(bad_address("out of memory"));
  CURLUcode rc = parse(handle.get(), std::string(text));
  if (rc != CURLUE_OK && lacks_scheme_or_host(rc)) {
    Handle again(curl_url());
    if (again && parse(again.get(), "http://" + std::string(text)) == CURLUE_OK) {
      handle = std::move(again);
      rc = CURLUE_OK;
    }
  }
  if (rc != CURLUE_OK) return std::unexpected(bad_address(curl_url_strerror(rc)));

  std::string scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
  const SchemeInfo* info = nullptr;
  for (const SchemeInfo& candidate : kProxySchemes) {
    if (candidate.scheme == scheme) info = &candidate;
  }
  if (info == nullptr) return std::unexpected(bad_address("not an http or socks proxy"));
  std::optional<std::string> host = part(handle.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(bad_address("no host"));
  std::string port = part(handle.get(), CURLUPART_PORT).value_or(std::string(info->default_port));

  ProxyAddress address;
  address.url = scheme + "://" + *host + ":" + port;
  // Credentials are percent-decoded, so "p%40ss" is kept as "p@ss".
  address.username = part(handle.get(), CURLUPART_USER, CURLU_URLDECODE);
  address.password = part(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  return address;
}

StoreResult<std::shared_ptr<const HttpClient>> client_with_proxy(
    std::string_view text, std::optional<std::string> password, HttpClientOptions base) {
  StoreResult<ProxyAddress> address = read_proxy_address(text);
  if (!address) return std::unexpected(address.error());
  // A password given separately replaces the one in the address, even when it is empty.
  if (password) address->password = std::move(password);
  base.proxy = std::move(*address);
  return build_http_client(std::move(base));
}

}  // namespace quorvix::stores
