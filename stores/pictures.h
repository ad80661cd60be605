#pragma once

#include <string>
#include <string_view>

#include "stores/error.h"
#include "stores/fetcher.h"

namespace quorvix::stores {

// Whether pictures may be fetched from the address's host: any host under the
// App Store picture domain, or the one Google Play picture host.
bool picture_host_allowed(const Url& url);

// Downloads one store picture, its bytes as sent. No limiter; a redirect must
// stay on the picture hosts; more than 12 MiB stop the transfer.
StoreResult<std::string> fetch_picture(const Fetcher& fetcher, std::string_view address);

}  // namespace quorvix::stores
