#pragma once

// What moved for the user's apps between an earlier day and today: keyword moves in five
// lists, where each app product's keywords stand, today's chart places and the competitors'
// page changes. The "overview" request and the tray read it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/library/library.h"
#include "db/observations/charts.h"
#include "db/observations/ranks.h"
#include "db/views/happenings.h"
#include "engine/api/args.h"
#include "engine/caller.h"
#include "engine/engine.h"

namespace quorvix::engine::api {

struct OverviewReport {
  std::vector<db::KeywordMove> entered;   // into the top 10
  std::vector<db::KeywordMove> up;        // better, on the same side of place 10
  std::vector<db::KeywordMove> down;      // worse, on the same side of place 10
  std::vector<db::KeywordMove> gone;      // out of the results
  std::vector<db::KeywordMove> left_top;  // out of the top 10, still in the results
  std::vector<db::ProductSummary> spread;
  std::vector<db::ChartPlaces> charts;
  std::vector<db::RivalChange> rivals;
  std::string from;  // "%Y-%m-%d": today minus days
};

enum class MoveKind : std::uint8_t { Entered, Up, Down, Gone, LeftTop };

// The list a move belongs in by its two standings; none for no list.
std::optional<MoveKind> move_kind(const db::RankState& before, const db::RankState& now);

// What a caller of build_overview shows besides the moves and the competitors' changes.
struct OverviewParts {
  bool lines = true;   // the moves' 30-day lines
  bool spread = true;  // the products' standings and today's chart places
};

// Days outside 0..3650 are VALIDATION_FAILED; the competitors' changes cover at least 7 days.
ApiResult<OverviewReport> build_overview(Engine& engine, std::optional<std::int64_t> product,
                                         std::int64_t days, OverviewParts parts = {});

// The report as the "overview" method builds it for the caller with these arguments
// ("product", "days"), with the moves and the competitors' changes only: for the AI tools,
// which show no more, and would otherwise have every move written as JSON only to read
// fifty of them.
ApiResult<OverviewReport> overview_report(Engine& engine, const Caller& caller,
                                          const nlohmann::json& args);

nlohmann::json overview_json(const OverviewReport& report);

}  // namespace quorvix::engine::api
