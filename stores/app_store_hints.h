#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "stores/error.h"
#include "stores/fetcher.h"

namespace quorvix::stores {

// The App Store's search suggestions: an XML property list of which only the suggested terms
// are read.

// The store's suggestions for a typed text in one storefront, in the store's order.
StoreResult<std::vector<std::string>> hints(const Fetcher& fetcher, std::string_view text,
                                            std::string_view country, std::stop_token stop = {});

// The terms in the answer's order, duplicates and empty texts kept, character references
// decoded. Fails with Unreadable "not a suggestion list" when the answer is no property list.
StoreResult<std::vector<std::string>> parse_hints(std::string_view text);

}  // namespace quorvix::stores
