#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app_info.h"

namespace quorvix::core {

// One change between two versions of a store page.
struct PageDiff {
  std::string what;  // "name", "subtitle", "version", "description" or "screenshots"
  std::optional<std::string> before;
  std::optional<std::string> after;

  bool operator==(const PageDiff&) const = default;
};

// What the store changed from the stored page to the fetched one, at most one
// entry per field in the order name, subtitle, version, description,
// screenshots. A field the fetched page lacks (empty name, no version, empty
// description, no screenshots) is not a change.
std::vector<PageDiff> diff_pages(const AppInfo& old_page, const AppInfo& new_page);

}  // namespace quorvix::core
