#pragma once

// A query's past: the rank lines of up to six apps over a period with markers for notes,
// versions and days without a check, and what one day's check found.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/sqlite.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

inline constexpr std::size_t kHistoryMaxSeries = 6;
inline constexpr std::int64_t kHistoryMaxDays = 3650;

struct HistorySeries {
  App app;
  DaySlots points;  // from the period's first day to today

  bool operator==(const HistorySeries&) const = default;
};

struct HistoryMarker {
  std::optional<std::int64_t> id;  // the note's id; none for the other kinds
  std::string day;                 // "%Y-%m-%d"
  std::string kind;                // "note", "version" or "gap"
  std::string text;                // note text, version, or the day a gap ends on
  std::optional<std::string> by;   // who wrote the note
  std::optional<std::int64_t> rank_before;
  std::optional<std::int64_t> rank_after;

  bool operator==(const HistoryMarker&) const = default;
};

struct BestRank {
  std::int64_t rank = 0;
  std::string day;

  bool operator==(const BestRank&) const = default;
};

struct KeywordHistory {
  std::string from;  // "%Y-%m-%d"
  std::string to;    // today
  std::vector<HistorySeries> series;
  std::vector<HistoryMarker> markers;  // by day; notes, then versions, then gaps on one day
  std::optional<BestRank> best;        // of the first app, over every stored day
  std::optional<std::string> first_day;

  bool operator==(const KeywordHistory&) const = default;
};

struct KeywordDay {
  std::string day;
  std::vector<App> apps;  // the day's top list, ids without an App Store row left out
  std::optional<std::int64_t> total;

  bool operator==(const KeywordDay&) const = default;
};

// Keys "series", "markers", "best", "firstDay", "from", "to" and their records' camelCase keys.
void to_json(nlohmann::json& j, const HistorySeries& series);
void to_json(nlohmann::json& j, const HistoryMarker& marker);
void to_json(nlohmann::json& j, const BestRank& best);
void to_json(nlohmann::json& j, const KeywordHistory& history);
void to_json(nlohmann::json& j, const KeywordDay& day);

// The history over the last `days` days (0: from the first check, at least 7 days; 30 days
// when never checked), lines for the first six of `app_ids`. Invalid for days outside
// 0..3650; NotFound for an app id among the first six without a row.
DbResult<KeywordHistory> keyword_history(Db& db, std::int64_t query_id,
                                         std::optional<std::int64_t> product_id,
                                         std::span<const std::int64_t> app_ids, std::int64_t days,
                                         std::int64_t now);

DbResult<KeywordDay> keyword_day(Db& db, std::int64_t query_id, std::int64_t day);

// The app's line from `first` to `last` inclusive: 0 on check days from its watched day on,
// its place where a rank is stored. Empty when last < first.
DbResult<DaySlots> check_and_rank_days(Connection& conn, std::int64_t query_id, std::int64_t app_id,
                                       std::int64_t first, std::int64_t last);

// The first app's places around `day` on a line starting at `first`: before from the three
// days before (nearest first, else the day itself), after from seven to four days later
// (farthest first). 0 and none never count as places.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> ranks_around(
    std::int64_t first, const DaySlots& points, std::int64_t day);

}  // namespace quorvix::db
