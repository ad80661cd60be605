#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_info.h"
#include "core/norm.h"
#include "stores/app_store_charts.h"
#include "stores/app_store_reviews.h"
#include "stores/error.h"
#include "stores/fetcher.h"
#include "stores/play_details.h"

namespace quorvix::stores {

// Every kind of store request the engine makes, one operation each. Each call blocks until its
// answer is read; `stop` abandons it while it waits for its limiter (the slot stays used).
// Operations may run at the same time from any thread.
class StoreSource {
 public:
  virtual ~StoreSource() = default;

  // App Store search: the apps in store order.
  virtual StoreResult<std::vector<core::AppInfo>> search(std::string_view term,
                                                         std::string_view country,
                                                         core::Platform platform,
                                                         std::stop_token stop) const = 0;
  // App Store lookup of app ids.
  virtual StoreResult<std::vector<core::AppInfo>> lookup(std::span<const std::string> ids,
                                                         std::string_view country,
                                                         std::stop_token stop) const = 0;
  // App Store product page.
  virtual StoreResult<core::AppPage> app_page(std::string_view id, std::string_view country,
                                              std::stop_token stop) const = 0;
  // Google Play details page, with the reviews it shows.
  virtual StoreResult<PlayPage> play_page(std::string_view package, std::string_view country,
                                          std::stop_token stop) const = 0;
  // App Store search hints for a typed text, in store order.
  virtual StoreResult<std::vector<std::string>> hints(std::string_view text,
                                                      std::string_view country,
                                                      std::stop_token stop) const = 0;
  // An App Store top chart, in chart order; no genre is the chart of all apps.
  virtual StoreResult<std::vector<core::AppInfo>> top_chart(Chart chart,
                                                            std::optional<std::string_view> genre,
                                                            std::string_view country,
                                                            std::stop_token stop) const = 0;
  // One page of an app's App Store customer-review feed.
  virtual StoreResult<std::vector<StoreReview>> feed_reviews(std::string_view id,
                                                             std::string_view country,
                                                             uint32_t page,
                                                             std::stop_token stop) const = 0;
  // The reviews shown on an App Store product page.
  virtual StoreResult<std::vector<StoreReview>> page_reviews(std::string_view id,
                                                             std::string_view country,
                                                             std::stop_token stop) const = 0;
  // A store picture's bytes; pictures wait for no limiter.
  virtual StoreResult<std::string> picture(std::string_view address,
                                           std::stop_token stop) const = 0;
  // The apps of an App Store developer.
  virtual StoreResult<std::vector<core::AppInfo>> developer_apps(std::string_view developer_id,
                                                                 std::string_view country,
                                                                 std::stop_token stop) const = 0;
};

// The store readers over one fetcher copy. The engine keeps two over the same shared fetcher:
// one whose requests wait their turn (the workers), one whose requests may start up to four
// intervals ahead of it (requests a user waits for). Both keep each source's one pace.
class SourceAdapter final : public StoreSource {
 public:
  SourceAdapter(const Fetcher& fetcher, bool burst) : fetcher_(fetcher.with_burst(burst)) {}

  const Fetcher& fetcher() const { return fetcher_; }

  StoreResult<std::vector<core::AppInfo>> search(std::string_view term, std::string_view country,
                                                 core::Platform platform,
                                                 std::stop_token stop) const override;
  StoreResult<std::vector<core::AppInfo>> lookup(std::span<const std::string> ids,
                                                 std::string_view country,
                                                 std::stop_token stop) const override;
  StoreResult<core::AppPage> app_page(std::string_view id, std::string_view country,
                                      std::stop_token stop) const override;
  StoreResult<PlayPage> play_page(std::string_view package, std::string_view country,
                                  std::stop_token stop) const override;
  StoreResult<std::vector<std::string>> hints(std::string_view text, std::string_view country,
                                              std::stop_token stop) const override;
  StoreResult<std::vector<core::AppInfo>> top_chart(Chart chart,
                                                    std::optional<std::string_view> genre,
                                                    std::string_view country,
                                                    std::stop_token stop) const override;
  StoreResult<std::vector<StoreReview>> feed_reviews(std::string_view id, std::string_view country,
                                                     uint32_t page,
                                                     std::stop_token stop) const override;
  StoreResult<std::vector<StoreReview>> page_reviews(std::string_view id, std::string_view country,
                                                     std::stop_token stop) const override;
  StoreResult<std::string> picture(std::string_view address, std::stop_token stop) const override;
  StoreResult<std::vector<core::AppInfo>> developer_apps(std::string_view developer_id,
                                                         std::string_view country,
                                                         std::stop_token stop) const override;

 private:
  Fetcher fetcher_;
};

// The two adapters of a running engine over its one shared fetcher.
struct StoreAdapters {
  std::shared_ptr<const StoreSource> queued;  // burst off: the source workers
  std::shared_ptr<const StoreSource> burst;   // burst on: requests a user waits for
};
StoreAdapters make_store_adapters(const Fetcher& shared);

}  // namespace quorvix::stores
