#pragma once

// How often keywords are searched in a country: the last weekly list of each country, as
// the maker's server delivers it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/sqlite.h"

namespace quorvix::db {

// One popularity_weeks row.
struct PopularityWeek {
  std::optional<std::string> week;
  std::string source;
  bool covered = false;
  std::int64_t at = 0;

  bool operator==(const PopularityWeek&) const = default;
};

enum class PopularityState { Known, None, NotCovered, Waiting };

// The state as answers name it: "known", "none", "not_covered" or "waiting".
std::string_view popularity_state_text(PopularityState state);

// The popularity of one keyword in one country; `value` only for Known.
struct Popularity {
  PopularityState state = PopularityState::Waiting;
  std::int64_t value = 0;

  bool operator==(const Popularity&) const = default;
};

// {"state":"known","value":N}, or {"state":"none"|"not_covered"|"waiting"}.
void to_json(nlohmann::json& j, const Popularity& popularity);

struct PopularityEntry {
  std::string text;
  std::int64_t value = 0;
};

struct PopularityHit {
  std::string norm;
  std::int64_t value = 0;

  bool operator==(const PopularityHit&) const = default;
};

// Replaces the country's list and week row in one write. Entries that normalise to nothing
// are skipped; texts with one normal form keep the larger value.
DbResult<void> import_popularity(Db& db, std::string_view country, std::optional<std::string> week,
                                 std::string_view source, bool covered,
                                 std::span<const PopularityEntry> entries, std::int64_t now);

DbResult<std::optional<PopularityWeek>> popularity_week(Db& db, std::string_view country);

// On a connection the caller holds, reader or writer.
DbResult<Popularity> popularity_of(Connection& c, std::string_view country, std::string_view norm);

DbResult<Popularity> popularity_of_text(Db& db, std::string_view country, std::string_view text);

// The country's entries whose norm contains the filter's normal form as typed (every
// character plain), most popular first, ties by norm; a blank filter lists them all.
DbResult<std::vector<PopularityHit>> search_popularity(Db& db, std::string_view country,
                                                       std::string_view filter, std::int64_t limit);

}  // namespace quorvix::db
