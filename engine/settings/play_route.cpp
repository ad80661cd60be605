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

namespace {

// Where the authority of a typed address begins: after "scheme://", or at the start of a
// text without a scheme.
std::size_t authority_start(std::string_view typed) {
  std::size_t at = 0;
  while (at < typed.size() && static_cast<unsigned char>(typed[at]) <= 0x20) ++at;
  std::size_t end = at;
  auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  while (end < typed.size() && scheme_char(typed[end])) ++end;
  const bool alpha_first = end > at && ((typed[at] >= 'a' && typed[at] <= 'z') ||
                                        (typed[at] >= 'A' && typed[at] <= 'Z'));
  if (alpha_first && typed.substr(end).starts_with("://")) return end + 3;
  return at;
}

std::optional<WebUrl> proxy_address(std::string_view typed) {
  auto url = parse_web_url(typed);
  if (!url || url->cannot_have_credentials()) url = parse_web_url("http://" + std::string(typed));
  if (!url || url->cannot_have_credentials()) return std::nullopt;
  return url;
}

}  // namespace

std::optional<TypedProxy> split_proxy_password(std::string_view typed) {
  // The user information runs to the last "@": a typed password may hold "/", "?" or "#",
  // which would end it early in a URL and leave the rest of the password in the address.
  const std::size_t start = authority_start(typed);
  const std::size_t at = typed.rfind('@');
  if (at == std::string_view::npos || at < start) return std::nullopt;
  const std::string_view userinfo = typed.substr(start, at - start);
  const std::size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos || colon + 1 == userinfo.size()) return std::nullopt;
  TypedProxy out{.address = {}, .password = percent_decode(userinfo.substr(colon + 1))};

  const std::string without = std::string(typed.substr(0, start)) +
                              std::string(userinfo.substr(0, colon)) + "@" +
                              std::string(typed.substr(at + 1));
  if (auto url = proxy_address(without)) {
    url->password.clear();
    out.address = url->text();
  } else {
    out.address = without;  // no address either way, but the password stays out of it
  }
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

namespace {

// The engine's store as the route reads it: at once, without the password while the keyring
// has not answered yet (the route is built again once it has).
class AtOnce final : public SecretStore {
 public:
  explicit AtOnce(KeyringGate& gate) : gate_(gate) {}
  std::expected<std::optional<std::string>, std::string> read(std::string_view name) override {
    return gate_.read_now(name);
  }
  std::expected<void, std::string> write(std::string_view, std::string_view) override {
    return std::unexpected(std::string("the route writes nothing"));
  }
  std::expected<void, std::string> remove(std::string_view) override {
    return std::unexpected(std::string("the route removes nothing"));
  }

 private:
  KeyringGate& gate_;
};

}  // namespace

void apply_play_route(Engine& engine) {
  if (!engine.fetcher) return;
  // One at a time, each with the settings and the keyring as they are then, so that the
  // last one built is never one that missed a change.
  std::lock_guard lock(engine.play_route);
  stores::Fetcher fetcher = *engine.fetcher;
  AtOnce secrets(*engine.secrets);
  apply_play_proxy(engine.settings.copy(), secrets, fetcher);
}

}  // namespace quorvix::engine
