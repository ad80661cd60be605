/*
 * Wraps libcurl's URL handle, with each Url owning its handle through a unique_ptr. parse() makes
 * the first value, resolve() derives a new one from it, and the accessors read through part(),
 * which copies libcurl's string and frees it. Parser errors come back as Unreadable, while a part
 * that can't be read becomes an empty string, "/" or nullopt.
 */
#include "stores/url.h"

#include "core/ascii.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace quorvix::stores {
namespace {

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

void Url::Free::operator()(Curl_URL* url) const { curl_url_cleanup(url); }

StoreResult<Url> Url::parse(std::string_view text) {
  Url url(curl_url());
  if (!url.handle_) return std::unexpected(StoreError::unreadable("out of memory"));
  // libcurl wants a null-terminated string, which a string_view doesn't promise. With flags of 0
  // no scheme is assumed, so a bare host name fails.
  CURLUcode rc = curl_url_set(url.handle(), CURLUPART_URL, std::string(text).c_str(), 0);
  if (rc != CURLUE_OK) return std::unexpected(StoreError::unreadable(curl_url_strerror(rc)));
  return url;
}

StoreResult<Url> Url::resolve(std::string_view reference) const {
  Url next(*this);
  // On a handle that already holds an address, libcurl resolves a relative reference against it:
  // from the path /a/b, "c" leads to /a/c. Working on a copy leaves this Url as it was, even on
  // failure.
  CURLUcode rc = curl_url_set(next.handle(), CURLUPART_URL, std::string(reference).c_str(), 0);
  if (rc != CURLUE_OK) return std::unexpected(StoreError::unreadable(curl_url_strerror(rc)));
  return next;
}

Url::Url(const Url& other) : handle_(curl_url_dup(other.handle())) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) handle_.reset(curl_url_dup(other.handle()));
  return *this;
}

Url::~Url() = default;

std::string Url::scheme() const {
  return core::ascii_lower(part(handle(), CURLUPART_SCHEME).value_or(""));
}

std::string Url::host() const {
  std::string host = core::ascii_lower(part(handle(), CURLUPART_HOST).value_or(""));
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

std::string Url::path() const { return part(handle(), CURLUPART_PATH).value_or("/"); }

std::optional<std::string> Url::query() const { return part(handle(), CURLUPART_QUERY); }

std::string Url::text() const { return part(handle(), CURLUPART_URL).value_or(""); }

}  // namespace quorvix::stores
