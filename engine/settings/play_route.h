#pragma once

// The Google Play route: whether Play is asked from this computer's own connection,
// through the user's proxy, or both, and the proxy's address with its password, which
// lives in the credential-store entry "play-proxy", never in the settings.

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/settings/secrets.h"
#include "engine/settings/settings.h"
#include "stores/fetcher.h"

namespace quorvix::engine {

inline constexpr std::string_view kPlayProxySecret = "play-proxy";

// The address read as a URL with the password put into it (percent-encoded; an empty one
// removes the address's own); none when it is no URL, or a password is given and the URL
// can hold none.
std::optional<std::string> proxy_url_with_password(std::string_view address,
                                                   const std::optional<std::string>& password);

// A proxy address as typed, split into the address without its password and the
// password (decoded); none when it holds no password. A text without a scheme is read as
// an http proxy, as the proxy client reads it.
struct TypedProxy {
  std::string address;
  std::string password;
};
std::optional<TypedProxy> split_proxy_password(std::string_view typed);

// The route for these settings; the password is read only when the route goes through
// the proxy. `base` carries the shared client's time-outs.
stores::PlayProxy play_route(const Settings& settings, SecretStore& secrets,
                             const stores::HttpClientOptions& base);

// Puts the route for these settings in place in the fetcher.
void apply_play_proxy(const Settings& settings, SecretStore& secrets, stores::Fetcher& fetcher);

// Puts the route for the engine's current settings in place in its fetcher; it never waits
// for the keyring (without its answer the proxy goes without a password for now).
void apply_play_route(Engine& engine);

}  // namespace quorvix::engine
