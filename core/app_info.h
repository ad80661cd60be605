#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store_kind.h"

namespace quorvix::core {

// One store category of an app.
struct Category {
  std::string id;
  std::string name;

  bool operator==(const Category&) const = default;
};

// What a store says about one app. Its JSON form (28 keys in this order) is
// also the stored store page.
struct AppInfo {
  StoreKind store = StoreKind::Ios;
  std::string key;  // decimal App Store id or Google Play package name
  std::string name;
  std::optional<std::string> subtitle;
  std::string developer;  // empty when the store gave none
  std::optional<std::string> developer_id;
  std::optional<std::string> icon;
  std::optional<std::string> url;
  std::optional<std::string> price;
  std::optional<double> rating;
  std::optional<uint64_t> ratings;
  std::optional<std::array<uint64_t, 5>> stars;  // in the store's own order
  std::vector<Category> categories;
  std::vector<std::string> tags;
  std::optional<std::string> version;
  std::optional<std::string> updated;
  std::optional<std::string> released;
  std::optional<std::string> description;
  std::optional<std::string> whats_new;
  std::vector<std::string> screenshots;
  std::vector<std::string> ipad_screenshots;
  std::vector<std::string> languages;
  std::optional<uint64_t> size_bytes;
  std::optional<std::string> installs;
  std::optional<std::string> bundle_id;
  std::optional<std::string> min_os;
  std::optional<std::string> age;
  std::optional<bool> iap;

  bool operator==(const AppInfo&) const = default;
};

// An App Store product page: the app and the apps the page lists, in page order.
struct AppPage {
  AppInfo info;
  std::vector<AppInfo> similar;
  std::vector<AppInfo> by_developer;

  bool operator==(const AppPage&) const = default;
};

// Why a record could not be read or written. `text` is the whole sentence,
// position included ("missing field `name` at line 1 column 31"); line and
// column are 0 for write failures.
struct AppInfoError {
  std::string text;
  size_t line = 0;
  size_t column = 0;
};

template <class T>
using AppInfoResult = std::expected<T, AppInfoError>;

// Reads the record's JSON form strictly: one value, at most 127 levels deep,
// no repeated keys, store, key and name required.
AppInfoResult<AppInfo> parse_app_info(std::string_view text);

// Writes all 28 keys in their fixed order, compact, absent values as null.
// Fails only for a text that is not valid UTF-8.
AppInfoResult<std::string> app_info_to_json(const AppInfo& info);

}  // namespace quorvix::core
