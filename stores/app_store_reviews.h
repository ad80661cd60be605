#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "stores/error.h"

namespace quorvix::stores {

// One review as a store gives it.
struct StoreReview {
  std::string key;  // the store's id of the review
  std::string title;
  std::string body;
  std::string at;  // date and time as the store wrote it
  std::optional<std::string> version;
  uint32_t votes = 0;
  uint8_t stars = 0;  // 1 to 5

  bool operator==(const StoreReview&) const = default;
};

// The App Store's customer-review feed: one page, newest first, asked for as JSON and, when
// that gives no review, as XML.

// One JSON feed entry, or none when it has no id or no rating from 1 to 5 (the entry that
// describes the app itself has no rating).
std::optional<StoreReview> parse_feed_entry(const nlohmann::json& entry);

// The reviews of one JSON feed page. Fails with Unreadable "no feed" when there is no feed.
StoreResult<std::vector<StoreReview>> parse_feed_reviews(std::string_view text);

// The reviews of one XML feed page, read by plain text search.
std::vector<StoreReview> parse_feed_reviews_xml(std::string_view text);

// The reviews carried by an App Store product page, in page order, each id once.
std::vector<StoreReview> parse_page_reviews(std::string_view page);

}  // namespace quorvix::stores
