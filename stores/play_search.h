#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stores/error.h"

namespace quorvix::stores {

// One app of a Google Play search answer, in the answer's order.
struct PlayHit {
  std::string package;    // always a well-formed package name
  std::string name;       // as shown, unchanged
  std::string developer;  // empty when the entry names none
  std::optional<double> rating;
};

// The apps of a Google Play search page in store order, each package once (its first place).
// The list is taken from its usual place, or, when that is empty, from the largest array that
// reads like a result list anywhere in the page. Fails with Unreadable "no search results".
StoreResult<std::vector<PlayHit>> parse_play_search(std::string_view page);

}  // namespace quorvix::stores
