#pragma once

// App Store search suggestions: the newest list of every country and typed start, and the
// last list of each day for the trends.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.h"
#include "db/error.h"

namespace quorvix::db {

inline constexpr std::int64_t kRecentStarts = 400;

// Compact JSON array of strings: only '"', '\\' and characters below 32 are escaped
// (\b \t \n \f \r, else \u00xx); everything else, non-ASCII and 127 included, is kept as it is.
std::string json_string_list(std::span<const std::string> items);

// Saves the list as the start's newest (at `now`) and as the list of now's local day.
DbResult<void> save_suggestions(Db& db, std::string_view country, std::string_view start,
                                std::span<const std::string> list, std::int64_t now);

// The newest list when it was saved less than `max_age` seconds before `now`.
DbResult<std::optional<std::vector<std::string>>> fresh_suggestions(Db& db,
                                                                    std::string_view country,
                                                                    std::string_view start,
                                                                    std::int64_t max_age,
                                                                    std::int64_t now);

struct SavedSuggestions {
  std::int64_t at = 0;
  std::vector<std::string> list;
  friend bool operator==(const SavedSuggestions&, const SavedSuggestions&) = default;
};

// The newest list of the start with its time, however old.
DbResult<std::optional<SavedSuggestions>> suggestions_of(Db& db, std::string_view country,
                                                         std::string_view start);

// The country's newest lists, newest first, at most kRecentStarts: (start, list).
DbResult<std::vector<std::pair<std::string, std::vector<std::string>>>> recent_suggestions(
    Db& db, std::string_view country);

// The daily lists that the trends compare.
struct DayList {
  std::int64_t day = 0;
  std::vector<std::string> list;
  friend bool operator==(const DayList&, const DayList&) = default;
};

// The start's daily lists from `first_day` on, by day.
DbResult<std::vector<DayList>> day_lists_since(Db& db, std::string_view country,
                                               std::string_view start, std::int64_t first_day);

// The start's daily list between the two days nearest to `target`; none when there is none.
DbResult<std::optional<DayList>> day_list_near(Db& db, std::string_view country,
                                               std::string_view start, std::int64_t from,
                                               std::int64_t to, std::int64_t target);

// The country's first day with a daily list; none when it has none.
DbResult<std::optional<std::int64_t>> first_list_day(Db& db, std::string_view country);

}  // namespace quorvix::db
