#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stores/error.h"
#include "stores/http_client.h"

namespace quorvix::stores {

// Reads a proxy text: "http", "https", "socks4", "socks4a", "socks5" or
// "socks5h", with optional credentials; a text without a scheme (such as
// "10.0.0.1:3128") is read as http. The port defaults to 1080 for socks, else
// to the scheme's own. Fails with Unreadable "proxy address: " and the reason.
StoreResult<ProxyAddress> read_proxy_address(std::string_view text);

// A client like the shared one (`base` carries its time-outs and test hooks)
// that sends everything through the proxy. A password given here replaces
// the one in the text.
StoreResult<std::shared_ptr<const HttpClient>> client_with_proxy(
    std::string_view text, std::optional<std::string> password = std::nullopt,
    HttpClientOptions base = {});

}  // namespace quorvix::stores
