#pragma once

// The App Store review job: the feed read newest first, page by page, until a page is short
// or reaches reviews stored before; the store page's reviews when the feed shows none.

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

inline constexpr std::uint32_t kReviewFeedPages = 10;
// A shorter page is the feed's last.
inline constexpr std::size_t kFullReviewPage = 45;

JobResult run_reviews_job(Runner& runner, const db::Job& job, std::stop_token stop);

}  // namespace quorvix::engine
