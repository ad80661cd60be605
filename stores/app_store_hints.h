#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stores/error.h"

namespace quorvix::stores {

// The App Store's search suggestions: an XML property list of which only the suggested terms
// are read.

// The terms in the answer's order, duplicates and empty texts kept, character references
// decoded. Fails with Unreadable "not a suggestion list" when the answer is no property list.
StoreResult<std::vector<std::string>> parse_hints(std::string_view text);

}  // namespace quorvix::stores
