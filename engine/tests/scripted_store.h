/*
 * Stands in for the network behind the StoreSource interface, so engine code can run against fixed
 * answers. A test sets the public fields first. A search then returns whatever search_answer
 * yields, while a lookup makes its apps from the ids it is given, minus unknown_ids, or fails for
 * a country in failing_countries. The request methods are const, so the records they write are
 * mutable members that the test reads afterwards.
 */
#pragma once

// A store that answers App Store searches and lookups as a test scripts them and records
// what it was asked; every other request finds no connection.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stores/store_source.h"

namespace quorvix::engine::testing {

class ScriptedStore final : public stores::StoreSource {
 public:
  using Search = std::function<stores::StoreResult<std::vector<core::AppInfo>>()>;

  // Until a test replaces this, a search succeeds with an empty list; it does not fail.
  Search search_answer = [] { return stores::StoreResult<std::vector<core::AppInfo>>{}; };
  std::set<std::string> unknown_ids;        // the lookup leaves these out
  std::set<std::string> failing_countries;  // the lookup fails here
  mutable std::vector<std::pair<std::string, std::vector<std::string>>> lookups;  // country, ids
  mutable int searches = 0;

  // The name is built from info.key because key has already been moved from. For example, app("7")
  // has the key "7" and the name "App 7".
  static core::AppInfo app(std::string key) {
    core::AppInfo info;
    info.key = std::move(key);
    info.name = "App " + info.key;
    return info;
  }

  stores::StoreResult<std::vector<core::AppInfo>> search(std::string_view, std::string_view,
                                                         core::Platform,
                                                         std::stop_token) const override {
    // Counted before the answer is made, so a search scripted to fail counts too.
    ++searches;
    return search_answer();
  }
  stores::StoreResult<std::vector<core::AppInfo>> lookup(std::span<const std::string> ids,
                                                         std::string_view country,
                                                         std::stop_token) const override {
    // Recorded before the failure check, so a lookup that times out is listed as well. The ids and
    // the country are copied because the arguments are only views of the caller's data.
    lookups.emplace_back(std::string(country), std::vector<std::string>(ids.begin(), ids.end()));
    if (failing_countries.contains(std::string(country))) {
      return std::unexpected(stores::StoreError::timeout());
    }
    std::vector<core::AppInfo> found;
    for (const std::string& id : ids) {
      // Found apps keep the order of the ids, and a repeated id gives a repeated app: with "2"
      // unknown, the ids 1, 2, 1 give apps 1 and 1. If all ids are unknown the result is an empty
      // list, not an error.
      if (!unknown_ids.contains(id)) found.push_back(app(id));
    }
    return found;
  }
  stores::StoreResult<core::AppPage> app_page(std::string_view, std::string_view,
                                              std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<stores::PlayPage> play_page(std::string_view, std::string_view,
                                                  std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::vector<std::string>> hints(std::string_view, std::string_view,
                                                      std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::vector<core::AppInfo>> top_chart(stores::Chart,
                                                            std::optional<std::string_view>,
                                                            std::string_view,
                                                            std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::vector<stores::StoreReview>> feed_reviews(
      std::string_view, std::string_view, uint32_t, std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::vector<stores::StoreReview>> page_reviews(
      std::string_view, std::string_view, std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::string> picture(std::string_view, std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
  stores::StoreResult<std::vector<core::AppInfo>> developer_apps(std::string_view, std::string_view,
                                                                 std::stop_token) const override {
    return std::unexpected(stores::StoreError::offline());
  }
};

}  // namespace quorvix::engine::testing
