/*
 * Reads an app's details from the JSON that its web page carries inside a script element. app_page
 * checks the id and country, fetches the page and takes a copy of the current rules;
 * parse_app_page cuts out the script's text, parses it and follows the pointers in those rules to
 * each field. Apart from the data block, its root and the app's name, missing pieces do not fail
 * the page. Most pointers start at the root the rules give, not at the top of the document.
 */
#include "stores/app_store_page.h"
#include "core/try.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "core/unicode.h"
#include "stores/app_store_json.h"
#include "stores/app_store_search.h"
#include "stores/hosts.h"
#include "stores/text.h"

namespace quorvix::stores {
namespace {

// Every character that has a meaning in an expression gets a backslash.
std::string escape_for_expression(std::string_view text) {
  static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The text between the opening tag of the script element with that id and the first following
// "</script>".
StoreResult<std::string_view> data_block(std::string_view page, std::string_view script_id) {
  // (?s) lets the dot cross line breaks, as the data may span many lines. [^>]* keeps the id
  // inside the same opening tag and allows other attributes on either side of it.
  std::string pattern =
      "(?s)<script[^>]*id=\"" + escape_for_expression(script_id) + "\"[^>]*>(.*?)</script>";
  auto regex = core::Regex::compile(pattern);
  if (!regex) return std::unexpected(StoreError::unreadable(regex.error()));
  auto found = regex->find(page);
  if (!found) return std::unexpected(StoreError::unreadable(found.error()));
  if (!*found || !(*found)->group) return std::unexpected(StoreError::unreadable("no data block"));
  return *(*found)->group;
}

// The trimmed string at the pointer, when it is not empty.
std::optional<std::string> trimmed_at(JsonNode root, std::string_view pointer) {
  auto text = json_string(json_at(root, pointer));
  if (!text) return std::nullopt;
  std::string_view trimmed = core::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Integers go through a float too, so every count is read one way; saturating at both ends.
uint64_t to_count(JsonNode value) {
  double d = 0;
  uint64_t u = 0;
  int64_t i = 0;
  // The getters return an error code, so "!" means the value was read. Integers are tried before
  // the float, and a value that is no number leaves d at 0.
  if (!value.get_uint64().get(u)) {
    d = static_cast<double>(u);
  } else if (!value.get_int64().get(i)) {
    d = static_cast<double>(i);
  } else if (!value.get_double().get(d)) {
    d = std::round(d);
  }
  // Written as a negation so that a NaN gives 0 along with the negatives.
  if (!(d >= 0)) return 0;
  // The bound is 2 to the power 64. The largest 64-bit integer rounds up to it as a double, and
  // casting a double that large back would be undefined behaviour. So 2.5 gives 3, -3 gives 0 and
  // 1e30 gives the maximum.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// Takes the page's own average first, then replaces it with one computed from the star counts when
// there are exactly five and they are not all zero.
void read_ratings(std::optional<JsonNode> node, core::AppInfo& app) {
  if (!node) return;
  app.rating = json_number(json_member(node, "ratingAverage"));
  // The kind is tested first because to_count would turn a non-number into 0, which would look
  // like a real total.
  if (auto total = json_member(node, "totalNumberOfRatings"); total && total->is_number()) {
    app.ratings = to_count(*total);
  }
  auto counts = json_array(json_member(node, "ratingCounts"));
  if (!counts) return;
  std::array<uint64_t, 5> stars{};
  size_t n = 0;
  for (JsonNode count : *counts) {
    if (n == stars.size()) return;  // more than five
    stars[n++] = to_count(count);
  }
  // A list of another length leaves the stars unset and keeps the page's average.
  if (n != stars.size()) return;
  app.stars = stars;
  double weighted = 0;
  double sum = 0;
  for (size_t i = 0; i < 5; ++i) {
    // The counts run from five stars down to one, so index 0 weighs 5 and index 4 weighs 1. Counts
    // of 6, 2, 1, 0, 1 give 42 / 10 = 4.2.
    weighted += static_cast<double>(5 - i) * static_cast<double>(stars[i]);
    sum += static_cast<double>(stars[i]);
  }
  // All zeros would divide 0 by 0. The result is rounded to five decimals: 13 / 3 becomes 4.33333.
  if (sum != 0) app.rating = std::round(weighted / sum * 100000) / 100000;
}

// The last word of the subtitle ("Version 5.2.1"), without leading non-ASCII characters, when
// it holds a digit.
std::optional<std::string> version_of(std::string_view subtitle) {
  std::string_view last;
  for (size_t pos = 0; pos < subtitle.size();) {
    size_t start = pos;
    if (core::is_white_space(core::next_code_point(subtitle, pos))) continue;
    size_t end = pos;
    while (end < subtitle.size()) {
      size_t next = end;
      // Looks one character ahead without taking it, so end stays just behind the word and the
      // outer loop skips the space.
      if (core::is_white_space(core::next_code_point(subtitle, next))) break;
      end = next;
    }
    last = subtitle.substr(start, end - start);
    pos = end;
  }
  // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so whole characters are
  // removed: "版本5.2.1" becomes "5.2.1". A last word without a digit, as in "Version", gives none.
  size_t skip = 0;
  while (skip < last.size() && static_cast<unsigned char>(last[skip]) >= 0x80) ++skip;
  last.remove_prefix(skip);
  for (char c : last) {
    if (c >= '0' && c <= '9') return std::string(last);
  }
  return std::nullopt;
}

// True when either shelf exists, whatever it holds, or when a title in the information list
// contains "In-App". Without such a sign the answer is false if the information node exists, and
// none if it does not, so "no purchases" stays apart from "unknown".
std::optional<bool> in_app_purchases(JsonNode root, std::string_view information) {
  if (json_at(root, "/shelfMapping/subscriptions") ||
      json_at(root, "/shelfMapping/inAppPurchases")) {
    return true;
  }
  auto info = json_at(root, information);
  if (!info) return std::nullopt;
  auto items = json_array(info);
  if (!items) return false;
  for (JsonNode item : *items) {
    auto title = json_string(json_member(item, "title"));
    if (title && title->find("In-App") != std::string_view::npos) return true;
  }
  return false;
}

// Keeps the page's order and passes over items without a template.
std::vector<std::string> screenshots(std::optional<JsonNode> node) {
  std::vector<std::string> out;
  auto items = json_array(node);
  if (!items) return out;
  for (JsonNode item : *items) {
    if (auto tmpl = json_string(json_member(json_member(item, "screenshot"), "template"))) {
      out.push_back(screenshot_url(*tmpl));
    }
  }
  return out;
}

std::vector<core::AppInfo> lockups(std::optional<JsonNode> node) {
  std::vector<core::AppInfo> out;
  auto items = json_array(node);
  if (!items) return out;
  for (JsonNode item : *items) {
    auto id = json_string(json_member(item, "adamId"));
    auto title = json_string(json_member(item, "title"));
    // Both are needed to list an app, so an item lacking either is dropped and the rest are kept.
    if (!id || !title) continue;
    core::AppInfo app;
    app.store = core::StoreKind::Ios;
    app.key = std::string(*id);
    app.name = std::string(*title);
    if (auto tagline = json_string(json_member(item, "developerTagline"));
        tagline && !tagline->empty()) {
      app.subtitle = std::string(*tagline);
    }
    if (auto icon = json_string(json_member(json_member(item, "icon"), "template"))) {
      app.icon = icon_url(*icon);
    }
    app.rating = json_number(json_member(item, "rating"));
    if (auto bundle = json_string(json_member(item, "bundleId"))) {
      app.bundle_id = std::string(*bundle);
    }
    out.push_back(std::move(app));
  }
  return out;
}

}  // namespace

// Joins its arguments as given, without checking or escaping them; app_page checks the id and
// resolves the country code before calling.
std::string app_page_address(std::string_view id, std::string_view country_code) {
  return "https://" + std::string(kAppleWebHost) + "/" + std::string(country_code) + "/app/id" +
         std::string(id);
}

StoreResult<core::AppPage> app_page(const Fetcher& fetcher, std::string_view id,
                                    std::string_view country, std::stop_token stop) {
  if (!is_store_id(id)) return std::unexpected(StoreError::not_found());
  QUORVIX_TRY_LET(code, store_country_code(country));
  QUORVIX_TRY_LET(answer, store_get(fetcher, app_page_address(id, code), Source::ApplePage, {},
                                    std::move(stop)));
  // Rules replaced from now on apply to the next page only.
  Rules rules = fetcher.rules();
  return parse_app_page(answer, id, rules);
}

StoreResult<core::AppPage> parse_app_page(std::string_view page, std::string_view id,
                                          const Rules& rules) {
  QUORVIX_TRY_LET(block, data_block(page, rules.apple_script_id));
  QUORVIX_TRY_LET(doc, JsonAnswer::parse(block));
  // The paths below are followed from this node, so a failure here is reported as moved data
  // rather than as a missing name.
  auto found = json_at(doc.root(), rules.apple_root);
  if (!found) return std::unexpected(StoreError::unreadable("data block moved"));
  JsonNode root = *found;
  const ApplePaths& paths = rules.apple;

  core::AppPage result;
  core::AppInfo& app = result.info;
  auto name = trimmed_at(root, paths.title);
  if (!name) return std::unexpected(StoreError::unreadable("no name"));
  app.store = core::StoreKind::Ios;
  // The key is the id the caller asked for; it is not compared with the page.
  app.key = std::string(id);
  app.name = std::move(*name);
  app.subtitle = trimmed_at(root, paths.tagline);
  if (auto icon = trimmed_at(root, paths.icon)) app.icon = icon_url(*icon);
  app.description = trimmed_at(root, paths.description);
  read_ratings(json_at(root, paths.ratings), app);
  // One node supplies both the release notes and the version. If it is missing, the lookups below
  // give none and both stay unset.
  auto latest = json_at(root, paths.whats_new);
  if (auto text = json_string(json_member(latest, "text"))) app.whats_new = std::string(*text);
  if (auto subtitle = json_string(json_member(latest, "primarySubtitle"))) {
    app.version = version_of(*subtitle);
  }
  app.iap = in_app_purchases(root, paths.information);
  app.screenshots = screenshots(json_at(root, paths.phone_shots));
  app.ipad_screenshots = screenshots(json_at(root, paths.pad_shots));
  result.similar = lockups(json_at(root, paths.similar));
  result.by_developer = lockups(json_at(root, paths.by_developer));
  return result;
}

}  // namespace quorvix::stores
