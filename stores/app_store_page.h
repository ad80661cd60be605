#pragma once

#include <string_view>

#include "core/app_info.h"
#include "stores/rules.h"
#include "stores/error.h"

namespace quorvix::stores {

// The App Store product page: an HTML document carrying its data as one JSON document in a
// script element. The page-layout rules say which element and where each field sits in it.

// The app of the page (its key is `id`, unchanged), its similar apps and the developer's other
// apps. Fails with Unreadable "no data block", "data block moved" or "no name", or with the JSON
// reader's message when the data block is not JSON.
StoreResult<core::AppPage> parse_app_page(std::string_view page, std::string_view id,
                                          const Rules& rules);

}  // namespace quorvix::stores
