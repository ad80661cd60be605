#pragma once

// The store page jobs: an App Store product page, topped up at most once a day with the
// app's lookup record, and a Google Play details page with the reviews it shows.

#include <cstdint>
#include <optional>
#include <stop_token>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

// A pages row written this recently, by a page or a lookup, needs no lookup top-up.
inline constexpr std::int64_t kPageLookupFresh = 86'400;

JobResult run_page_job(Runner& runner, const db::Job& job, std::stop_token stop);
JobResult run_play_job(Runner& runner, const db::Job& job, std::stop_token stop);

// Whether a page job at `now` tops the page up with the lookup record, given when the app's
// pages row in the country was last written (none: never, or not stored).
bool page_needs_lookup(std::optional<std::int64_t> written_at, std::int64_t now);

}  // namespace quorvix::engine
