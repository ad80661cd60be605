#pragma once

// The top list stored with a last check (latest.top): a JSON array of
// [app id, ratings count or null, average rating or null], written and read only here.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"

namespace quorvix::db {

// One entry of the top list stored with a last check (latest.top).
struct TopEntry {
  std::int64_t app_id = 0;
  std::optional<std::int64_t> ratings;
  std::optional<double> rating;

  bool operator==(const TopEntry&) const = default;
};

// Reads the whole stored top list, a JSON array of [app id, ratings count or null, average
// rating or null]; any other text is a Json error. Only the first `keep` entries are
// answered, but every entry is checked.
DbResult<std::vector<TopEntry>> read_top_list(
    std::string_view text, std::size_t keep = std::numeric_limits<std::size_t>::max());

// The stored text of the entries.
std::string write_top_list(const std::vector<TopEntry>& entries);

}  // namespace quorvix::db
