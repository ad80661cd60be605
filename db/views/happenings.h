#pragma once

// What happened to one of the user's apps in the last days, told in short dated sentences:
// its new versions, its competitors' page changes, moves in the top charts and of the
// average rating, and keywords that crossed the top-10 line or left the results. Also the
// two reports it is built on, which the overview reads as well.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/norm.h"
#include "db/day.h"
#include "db/db.h"
#include "db/error.h"
#include "db/library/apps.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

inline constexpr std::size_t kMaxHappenings = 40;
inline constexpr std::int64_t kMaxRivalChanges = 60;

struct Happening {
  std::string day;   // "%Y-%m-%d"
  std::string kind;  // "rival", "version", "chart", "rating" or "keyword"
  std::string text;
  std::optional<App> app;              // the competitor's app, for "rival" only
  std::optional<std::string> country;  // for "chart", "rating" and "keyword"

  bool operator==(const Happening&) const = default;
};

using Happenings = std::vector<Happening>;

// One page change of a competitor's app.
struct RivalChange {
  std::int64_t product_id = 0;
  std::int64_t rival_id = 0;
  std::string what;
  std::string text;  // page_change_text
  std::string day;   // "%Y-%m-%d"
  App app;
  std::optional<std::string> after;  // the new value as stored

  bool operator==(const RivalChange&) const = default;
};

// A tracked keyword's standing at its newest check and at an earlier one.
struct KeywordMove {
  std::int64_t tracked_id = 0;
  std::int64_t product_id = 0;
  std::int64_t query_id = 0;
  std::string text;
  std::string country;
  core::Platform platform = core::Platform::Iphone;
  RankState before;
  RankState now;
  std::optional<std::uint32_t> rank_before;
  std::optional<std::uint32_t> rank_now;
  bool both_ranked = false;
  std::int32_t change = 0;  // rank_before - rank_now when both are ranked: positive is up
  DaySlots days;            // from today - 29 to today

  bool operator==(const KeywordMove&) const = default;
};

// A page change in words: "Name is now “Acme Pro”", "Version 2.1", "New icon", ...
std::string page_change_text(std::string_view what, const std::optional<std::string>& after);

// The newest page changes (at most 60) of the competitors of the product, or of every
// product, from today minus `days` on; paused products left out, a change seen in several
// countries listed once. Invalid for days outside 0..kMaxPeriodDays.
DbResult<std::vector<RivalChange>> rival_page_changes(Db& db, std::optional<std::int64_t> product,
                                                      std::int64_t days, std::int64_t now);

// Tracked keywords of unpaused products with a watched App Store app whose rank changed
// between the check on or before today minus `days` (else the oldest) and the newest one.
// Invalid for days outside 0..kMaxPeriodDays. With `lines` false the moves' 30-day lines
// stay empty, for callers that show none.
DbResult<std::vector<KeywordMove>> keyword_moves(Db& db, std::optional<std::int64_t> product,
                                                 std::int64_t days, std::int64_t now,
                                                 bool lines = true);

// At most 40 lines, newest day first; lines of one day in the order competitors, versions,
// charts and rating per country, keywords. NotFound for an unknown app; Invalid for days
// outside 0..kMaxPeriodDays or a stored page change day that is not a date.
DbResult<Happenings> happenings(Db& db, std::int64_t product_id, std::int64_t app_id,
                                std::span<const std::string> countries, std::string_view category,
                                std::int64_t days, std::int64_t now);

}  // namespace quorvix::db
