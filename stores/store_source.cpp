/*
 * Connects the StoreSource interface to the free reader functions, so that callers can depend on
 * the interface alone. A call passes the adapter's own fetcher, fixed at construction with burst
 * on or off, and returns the reader's result or error as it is. Nothing is cached, retried or
 * checked at this level. make_store_adapters builds the pair that differs only in the burst
 * setting.
 */
#include "stores/store_source.h"

#include "stores/app_store_charts.h"
#include "stores/app_store_hints.h"
#include "stores/app_store_page.h"
#include "stores/app_store_reviews.h"
#include "stores/app_store_search.h"
#include "stores/pictures.h"

namespace quorvix::stores {

// Each operation hands its arguments and the fetcher copy to its reader, unchanged.

StoreResult<std::vector<core::AppInfo>> SourceAdapter::search(std::string_view term,
                                                              std::string_view country,
                                                              core::Platform platform,
                                                              std::stop_token stop) const {
  // The `stores::` qualifier is needed here and in the other methods that share a reader's name:
  // inside the class the plain name finds the member, which takes no fetcher, and the call would
  // not compile.
  return stores::search(fetcher_, term, country, platform, stop);
}

StoreResult<std::vector<core::AppInfo>> SourceAdapter::lookup(std::span<const std::string> ids,
                                                              std::string_view country,
                                                              std::stop_token stop) const {
  // The span is passed on without copying the ids, so the caller's strings must stay alive and
  // unchanged until the call returns.
  return stores::lookup(fetcher_, ids, country, stop);
}

StoreResult<core::AppPage> SourceAdapter::app_page(std::string_view id, std::string_view country,
                                                   std::stop_token stop) const {
  return stores::app_page(fetcher_, id, country, stop);
}

StoreResult<PlayPage> SourceAdapter::play_page(std::string_view package, std::string_view country,
                                               std::stop_token stop) const {
  return stores::play_page(fetcher_, package, country, stop);
}

StoreResult<std::vector<std::string>> SourceAdapter::hints(std::string_view text,
                                                           std::string_view country,
                                                           std::stop_token stop) const {
  return stores::hints(fetcher_, text, country, stop);
}

StoreResult<std::vector<core::AppInfo>> SourceAdapter::top_chart(
    Chart chart, std::optional<std::string_view> genre, std::string_view country,
    std::stop_token stop) const {
  // An absent genre travels on as none; the path of the feed, with or without a genre, is decided
  // by the reader.
  return stores::top_chart(fetcher_, chart, genre, country, stop);
}

StoreResult<std::vector<StoreReview>> SourceAdapter::feed_reviews(std::string_view id,
                                                                  std::string_view country,
                                                                  uint32_t page,
                                                                  std::stop_token stop) const {
  // The page number is not range-checked here, so any limit on it has to come from the reader or
  // the store's answer.
  return stores::feed_reviews(fetcher_, id, country, page, stop);
}

StoreResult<std::vector<StoreReview>> SourceAdapter::page_reviews(std::string_view id,
                                                                  std::string_view country,
                                                                  std::stop_token stop) const {
  return stores::page_reviews(fetcher_, id, country, stop);
}

// The token is ignored, so requesting a stop has no effect on a picture fetch, whether it comes
// before or during the call.
StoreResult<std::string> SourceAdapter::picture(std::string_view address,
                                                std::stop_token /*stop*/) const {
  return fetch_picture(fetcher_, address);  // no limiter to wait for
}

StoreResult<std::vector<core::AppInfo>> SourceAdapter::developer_apps(std::string_view developer_id,
                                                                      std::string_view country,
                                                                      std::stop_token stop) const {
  return stores::developer_apps(fetcher_, developer_id, country, stop);
}

StoreAdapters make_store_adapters(const Fetcher& shared) {
  // Both members have the same type, so swapped flags would still compile and would let the
  // workers run ahead while users wait. Each adapter keeps a Fetcher of its own by value, not a
  // reference to `shared`.
  return {.queued = std::make_shared<SourceAdapter>(shared, false),
          .burst = std::make_shared<SourceAdapter>(shared, true)};
}

}  // namespace quorvix::stores
