#pragma once

#include <cstdint>

namespace quorvix::engine {

// A watched app's place in a top chart as the chart rules see it; known places (seen in the
// chart before, or on the chart's first day of checks) raise nothing.
struct ChartPlace {
  std::int64_t app_id = 0;
  std::int64_t rank = 0;  // 1-based
  bool known = false;

  bool operator==(const ChartPlace&) const = default;
};

}  // namespace quorvix::engine
