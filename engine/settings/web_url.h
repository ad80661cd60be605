#pragma once

// Absolute URLs read and written as the WHATWG URL Standard does, for the addresses the
// user types (the Google Play proxy). Only what those need: scheme, user name and
// password, host (domain, IPv4, IPv6 or opaque), port, path, query and fragment; no
// relative references.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::engine {

struct WebUrl {
  std::string scheme;                 // lower case
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<std::string> host;    // serialised; none for a URL without an authority
  std::optional<std::uint16_t> port;  // none also for the scheme's default port
  bool opaque_path = false;
  std::string opaque;                 // the path of a URL such as "mailto:x"
  std::vector<std::string> segments;  // the path of every other URL
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // No user name, password or port can be set (no host, an empty host, or "file").
  bool cannot_have_credentials() const;
  std::string text() const;
};

// None when the text is not an absolute URL.
std::optional<WebUrl> parse_web_url(std::string_view text);

// Percent-encodes a text as it is for the user information: the userinfo percent-encode
// set ("@", ":", "/" and the rest) and "%", so that decoding gives the text back.
std::string userinfo_encode(std::string_view text);

// "%40" back to "@"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace quorvix::engine
