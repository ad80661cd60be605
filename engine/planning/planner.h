#pragma once

// The one planner of the program: which store checks are due, with what priority, queued
// as jobs of the current run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/error.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine {

// The keyword form of an app's brand, for the product's own App Store app or a competitor's.
struct BrandName {
  std::string norm;
  bool own = false;
  std::optional<std::int64_t> rival_id;

  bool operator==(const BrandName&) const = default;
};

inline constexpr std::int64_t kManualGapSecs = 600;  // a check by hand skips what is newer
inline constexpr std::size_t kReachPerPlan = 200;

// Plans and queues what is due, for one product (no developers then) or for all. A check by
// hand (`manual`) takes everything not made in the last ten minutes, reach apart. Answers the
// number of jobs handed to the queue; wakes the workers and sends "progress" on success.
std::expected<std::int64_t, ApiError> plan_jobs(Engine& engine, bool manual,
                                                std::optional<std::int64_t> product_id);

// The jobs plan_jobs would queue, in the order it queues them, without queueing them. With
// `kept` false every read comes from the file, none from what plans keep between them.
std::expected<std::vector<db::NewJob>, ApiError> due_jobs(Engine& engine, bool manual,
                                                          std::optional<std::int64_t> product_id,
                                                          bool kept = true);

// Reads into what plans keep between them all that the next plan would read, so that the
// first plan after a start finds it made. Waits for a plan under way.
std::expected<void, ApiError> warm_plans(Engine& engine);

// The product's brand names: its own App Store app first, then its competitors' in order,
// each norm once. NOT_FOUND for no such product.
std::expected<std::vector<BrandName>, ApiError> own_app_names(Engine& engine,
                                                              std::int64_t product_id);

}  // namespace quorvix::engine
