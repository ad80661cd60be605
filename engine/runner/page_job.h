#pragma once

// The store page jobs: an App Store product page, topped up at most once a day with the
// app's lookup record, and a Google Play details page with the reviews it shows.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "core/app_info.h"
#include "db/jobs.h"
#include "engine/runner/runner.h"
#include "stores/store_source.h"

namespace quorvix::engine {

// A pages row written this recently, by a page or a lookup, needs no lookup top-up.
inline constexpr std::int64_t kPageLookupFresh = 86'400;

JobResult run_page_job(Runner& runner, const db::Job& job, std::stop_token stop);
JobResult run_play_job(Runner& runner, const db::Job& job, std::stop_token stop);

// Whether a page job at `now` tops the page up with the lookup record, given when the app's
// pages row in the country was last written (none: never, or not stored).
bool page_needs_lookup(std::optional<std::int64_t> written_at, std::int64_t now);

// The steps after a fetch, shared by the page jobs and the "page" request: each save is its
// own transaction, and the alerts come after what they are about is stored.

// Saves the lookup records without a page, in order; the first failed save ends it.
JobResult save_looked_up(Engine& engine, std::string_view country,
                         std::span<const core::AppInfo> records);

// Saves the App Store product page, then runs the page rules over the changes it recorded.
JobResult store_app_page(Engine& engine, const RunnerHooks& hooks, std::string_view country,
                         const core::AppPage& page);

// Saves the Google Play page and its reviews, runs the page rules and, unless these are the
// first reviews stored for the app in the country, the review rule; then sends "apps".
JobResult store_play_page(Engine& engine, const RunnerHooks& hooks, std::string_view country,
                          const stores::PlayPage& page);

}  // namespace quorvix::engine
