#pragma once

#include <string>
#include <string_view>

namespace quorvix::core {

// A store name cut into its brand and the rest.
struct ShortName {
  std::string name;  // the brand, or the whole name trimmed when it was not cut
  std::string rest;  // empty when the name was not cut
};

// Cuts a store name such as "Acme: Photo Editor" at the first separator that leaves
// more than one character before it; a one-word tail after a longer head
// ("Photo Editor Pro - Acme") is taken as the brand. Never fails.
ShortName short_name(std::string_view name);

}  // namespace quorvix::core
