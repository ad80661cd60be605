#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "core/app_info.h"
#include "stores/error.h"
#include "stores/fetcher.h"
#include "stores/rules.h"

namespace quorvix::stores {

// The App Store product page: an HTML document carrying its data as one JSON document in a
// script element. The page-layout rules say which element and where each field sits in it.

// The product page of one app in one storefront, read with the rules in use when the answer
// came. An id that is not all digits is NotFound without a request.
StoreResult<core::AppPage> app_page(const Fetcher& fetcher, std::string_view id,
                                    std::string_view country, std::stop_token stop = {});

// The page address of an app, after the id and the country have been checked.
std::string app_page_address(std::string_view id, std::string_view country_code);

// The app of the page (its key is `id`, unchanged), its similar apps and the developer's other
// apps. Fails with Unreadable "no data block", "data block moved" or "no name", or with the JSON
// reader's message when the data block is not JSON.
StoreResult<core::AppPage> parse_app_page(std::string_view page, std::string_view id,
                                          const Rules& rules);

}  // namespace quorvix::stores
