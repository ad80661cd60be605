/*
 * Works out what a typed text names: an app in one of the two stores, or just a name to search
 * for. parse_store_link trims the text and decides whether it looks like an address. Addresses go
 * through curl's URL parser into store_address, which accepts the known store hosts; other texts
 * go to not_an_address, which tries an id, then a package name, then gives up and keeps the name.
 * Query values are split while still encoded and decoded piece by piece.
 */
#include "stores/store_links.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/ascii.h"
#include "core/countries.h"
#include "core/unicode.h"
#include "stores/hosts.h"
#include "stores/play_details.h"
#include "stores/text.h"

namespace quorvix::stores {

namespace {

// A parsed address; the scheme is not checked, so any scheme reads the same way.
class Address {
 public:
  static std::optional<Address> parse(std::string_view text) {
    Address address;
    if (!address.handle_) return std::nullopt;
    std::string copy(text);
    // curl needs a terminated string, which a string_view does not promise, hence the copy. The
    // flags let unknown schemes and spaces through instead of failing the parse.
    if (curl_url_set(address.handle_.get(), CURLUPART_URL, copy.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
      return std::nullopt;
    }
    return address;
  }

  std::string part(CURLUPart which) const {
    char* value = nullptr;
    // An absent part and a failed read both give an empty string. No decoding flag is passed, so
    // an encoded "%26" in a query is still there when value_in_query splits at "&". The text
    // belongs to curl and is released with curl_free after copying.
    if (curl_url_get(handle_.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
  }

 private:
  Address() : handle_(curl_url(), &curl_url_cleanup) {}
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle_;
};

// Form data as text: ill-formed UTF-8 after decoding becomes U+FFFD.
std::string form_text(std::string_view text) { return core::lossy_utf8(form_decode(text)); }

// The first match wins: for "a=1&&id=x&id=y" the key "id" gives "x". A piece without "=" counts as
// present with an empty value, which differs from none.
std::optional<std::string> value_in_query(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    if (form_text(name) == key) return form_text(value);
  }
  return std::nullopt;
}

// Empty pieces are dropped, so "/us//app/" gives "us" and "app". The views point into `path`,
// whose text must outlive them.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view piece = path.substr(0, slash);
    if (!piece.empty()) segments.push_back(piece);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_app_store_id(std::string_view text) {
  return text.size() >= 6 && text.size() <= 12 && all_digits(text);
}

// Both "id1234567" and "1234567" give the key "1234567". The prefix is cut from a view only, so a
// name such as "idle" comes back whole. Two dots are required for a package, so "com.example.app"
// may be one while "node.js" stays a name.
LinkOrName not_an_address(const std::string& text) {
  std::string_view id = text;
  if (id.size() > 1 && id.starts_with("id")) id.remove_prefix(2);
  if (is_app_store_id(id)) return StoreLink{core::StoreKind::Ios, std::string(id), std::nullopt};
  if (text.find(' ') == std::string::npos && std::count(text.begin(), text.end(), '.') >= 2 &&
      play_package_ok(text)) {
    return StoreLink{core::StoreKind::Play, text, std::nullopt};
  }
  return AppName{text};
}

std::optional<LinkOrName> store_address(const Address& address) {
  // Host names ignore case, but the comparisons below are exact, so the host is lowered first. A
  // longer host that merely begins with a store's name does not match.
  std::string host = core::ascii_lower(address.part(CURLUPART_HOST));
  std::string_view bare = host;
  while (bare.starts_with("www.")) bare.remove_prefix(4);

  if (bare == kAppleSearchHost || bare == kAppleWebHost) {
    std::string path = address.part(CURLUPART_PATH);
    std::vector<std::string_view> segments = path_segments(path);
    // Searches from the end, so in "/us/app/id-photo/id1234567" the last segment gives the key. A
    // segment like "id-photo" is passed over because its rest is not all digits.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (it->starts_with("id") && is_app_store_id(it->substr(2))) {
        std::optional<std::string> country;
        // Only a two-character first segment can be the country. An unknown code leaves the
        // country empty and the link still counts. front() is valid because this loop runs only
        // when there are segments.
        if (segments.front().size() == 2) country = known_country_code(segments.front());
        return StoreLink{core::StoreKind::Ios, std::string(it->substr(2)), std::move(country)};
      }
    }
    return std::nullopt;
  }
  if (bare == kPlayHost) {
    std::string query = address.part(CURLUPART_QUERY);
    auto key = value_in_query(query, "id");
    if (!key || !play_package_ok(*key)) return std::nullopt;
    std::optional<std::string> country;
    if (auto gl = value_in_query(query, "gl")) country = known_country_code(*gl);
    return StoreLink{core::StoreKind::Play, std::move(*key), std::move(country)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> known_country_code(std::string_view text) {
  const core::Country* country = core::country(text);
  if (country == nullptr) return std::nullopt;
  return std::string(country->code);
}

std::optional<std::string> query_value(std::string_view address, std::string_view key) {
  auto parsed = Address::parse(address);
  if (!parsed) return std::nullopt;
  return value_in_query(parsed->part(CURLUPART_QUERY), key);
}

std::optional<LinkOrName> parse_store_link(std::string_view input) {
  std::string text(core::trim_white_space(input));
  if (text.empty()) return std::nullopt;

  std::optional<std::string> address_text;
  if (text.find("://") != std::string::npos) {
    address_text = text;
  } else {
    for (std::string_view host : {kAppleWebHost, kAppleSearchHost, kPlayHost}) {
      if (text.starts_with(host)) {
        address_text = "https://" + text;
        break;
      }
    }
  }
  if (address_text) {
    // A text that parses is settled by store_address, even when that gives none. Only a text curl
    // cannot parse falls through and is read as an id, package or name.
    if (auto address = Address::parse(*address_text)) return store_address(*address);
  }
  return not_an_address(text);
}

}  // namespace quorvix::stores
