#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/store_review.h"
#include "stores/error.h"
#include "stores/fetcher.h"

namespace quorvix::stores {

// One customer review as the store gave it.
using StoreReview = core::StoreReview;

// The App Store's customer-review feed: one page, newest first, asked for as JSON and, when
// that gives no review, as XML.

// One page of an app's review feed in one storefront, in feed order; the XML form is asked for
// when the JSON form gives no review. An id that is not all digits is NotFound without a
// request.
StoreResult<std::vector<StoreReview>> feed_reviews(const Fetcher& fetcher, std::string_view id,
                                                   std::string_view country, uint32_t page,
                                                   std::stop_token stop = {});

// The reviews shown on an app's product page in one storefront.
StoreResult<std::vector<StoreReview>> page_reviews(const Fetcher& fetcher, std::string_view id,
                                                   std::string_view country,
                                                   std::stop_token stop = {});

// The reviews of one JSON feed page; entries without an id or a rating from 1 to 5 are skipped
// (the entry that describes the app itself has no rating). Fails with Unreadable "no feed" when
// there is no feed.
StoreResult<std::vector<StoreReview>> parse_feed_reviews(std::string_view text);

// The reviews of one XML feed page, read by plain text search.
std::vector<StoreReview> parse_feed_reviews_xml(std::string_view text);

// The reviews carried by an App Store product page, in page order, each id once.
std::vector<StoreReview> parse_page_reviews(std::string_view page);

}  // namespace quorvix::stores
