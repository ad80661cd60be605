#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/play_hit.h"
#include "stores/error.h"

namespace quorvix::stores {

// One app of a Google Play search answer, in the answer's order.
using PlayHit = core::PlayHit;

// The apps of a Google Play search page in store order, each package once (its first place).
// The list is taken from its usual place, or, when that is empty, from the largest array that
// reads like a result list anywhere in the page. Fails with Unreadable "no search results".
StoreResult<std::vector<PlayHit>> parse_play_search(std::string_view page);

}  // namespace quorvix::stores
