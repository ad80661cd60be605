#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_info.h"

namespace quorvix::stores {

// An app named by a store address, an App Store id or a Google Play package name.
struct StoreLink {
  core::StoreKind store;
  std::string key;                     // the App Store id (6 to 12 digits) or the package name
  std::optional<std::string> country;  // from the link, as the country table writes it
  bool operator==(const StoreLink&) const = default;
};

// A text that is neither an address nor an id nor a package name: the trimmed text.
struct AppName {
  std::string text;
  bool operator==(const AppName&) const = default;
};

using LinkOrName = std::variant<StoreLink, AppName>;

// What an app field's text names. None for an empty text, and for an address that leads nowhere
// known (another host, or a store address without an app in it). Makes no request.
std::optional<LinkOrName> parse_store_link(std::string_view text);

// The first query value of the address under the key, both read as form data; none when the
// address does not parse or has no such key.
std::optional<std::string> query_value(std::string_view address, std::string_view key);

// The country table's code for a code in any ASCII case, or none.
std::optional<std::string> known_country_code(std::string_view text);

}  // namespace quorvix::stores
