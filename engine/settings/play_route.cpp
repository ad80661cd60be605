#include "engine/settings/play_route.h"

#include <utility>

#include "engine/settings/web_url.h"
#include "stores/proxy.h"

namespace quorvix::engine {

std::optional<std::string> proxy_url_with_password(std::string_view address,
                                                   const std::optional<std::string>& password) {
  auto url = parse_web_url(address);
  if (!url) return std::nullopt;
  if (!password) return url->text();
  if (url->cannot_have_credentials()) return std::nullopt;
  url->password = userinfo_encode(*password);
  return url->text();
}

std::optional<TypedProxy> split_proxy_password(std::string_view typed) {
  auto url = parse_web_url(typed);
  if (!url || url->cannot_have_credentials()) url = parse_web_url("http://" + std::string(typed));
  if (!url || url->cannot_have_credentials() || url->password.empty()) return std::nullopt;
  TypedProxy out{.address = {}, .password = percent_decode(url->password)};
  url->password.clear();
  out.address = url->text();
  return out;
}

stores::PlayProxy play_route(const Settings& settings, SecretStore& secrets,
                             const stores::HttpClientOptions& base) {
  const std::string& ranks = settings.play_ranks;
  stores::PlayProxy route;
  route.own = ranks == "own" || ranks == "proxy_then_own";
  route.proxy_only = ranks == "proxy";
  if (settings.play_proxy && (ranks == "proxy" || ranks == "proxy_then_own")) {
    auto url =
        proxy_url_with_password(*settings.play_proxy, read_secret(secrets, kPlayProxySecret));
    if (url) {
      auto client = stores::client_with_proxy(*url, std::nullopt, base);
      if (client) route.client = std::move(*client);
    }
  }
  return route;
}

void apply_play_proxy(const Settings& settings, SecretStore& secrets, stores::Fetcher& fetcher) {
  fetcher.set_play_proxy(play_route(settings, secrets, fetcher.http_options()));
}

}  // namespace quorvix::engine
