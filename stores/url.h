#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stores/error.h"

struct Curl_URL;

namespace quorvix::stores {

// An absolute address as the HTTP client reads it. Checks and the request use
// the same parsed value, so what is checked is what is sent.
class Url {
 public:
  // Fails with Unreadable and the parser's message.
  static StoreResult<Url> parse(std::string_view text);
  // The address a reference (a redirect's location) points to from here.
  StoreResult<Url> resolve(std::string_view reference) const;

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  std::string scheme() const;  // lower case
  // Lower case, without a final dot (which names the same host); empty when there is none.
  std::string host() const;
  std::string path() const;
  std::optional<std::string> query() const;  // without the "?"
  std::string text() const;

  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct Free {
    void operator()(Curl_URL* url) const;
  };
  explicit Url(Curl_URL* handle) : handle_(handle) {}
  std::unique_ptr<Curl_URL, Free> handle_;
};

}  // namespace quorvix::stores
