#pragma once

// Test data for the page's benches and screenshots: a product with many keywords and days of
// App Store answers, made through the engine's own request methods and answer writer while
// no worker runs, so that the bridge then serves them as the engine stored them.

#include <filesystem>
#include <string>

#include "engine/open_engine.h"

namespace quorvix::bridge {

struct HistoryPlan {
  int keywords = 0;  // tracked in "us"; the first 20 also in "gb" and "de"
  int days = 0;      // answers a day, ending today
};

// Adds the product "Sleep Well" with its two apps, two competitors and the keywords, records
// `days` answers for each keyword and leaves the checks paused. An error names the step.
std::string make_history(const std::filesystem::path& data_dir, engine::EngineParts parts,
                         HistoryPlan plan);

}  // namespace quorvix::bridge
