/*
 * Sorts each keyword's move between two days into one of five lists and joins them with product
 * standings, chart places and competitors' page changes. Both entry points read their arguments
 * through report_for and gather the data in build_overview. The request handler then turns the
 * report into JSON, while overview_report hands back the typed report and leaves out the trend
 * lines, standings and charts. The first database or argument error ends the build, so a caller
 * gets a whole report or an error, never a partly filled one.
 */
#include "engine/api/overview.h"
#include "core/try.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "db/day.h"
#include "db/library/pages.h"
#include "engine/api/answers.h"
#include "engine/api/dispatch.h"
#include "engine/api/helpers.h"
#include "engine/api/methods.h"
#include "engine/api/store_args.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

// Inclusive: place 10 is in the top, place 11 is not.
constexpr std::int64_t kTopPlaces = 10;
// A floor, not a default: asking for 2 days reads 7 days of competitors' changes, asking for 30
// reads 30.
constexpr std::int64_t kMinRivalDays = 7;
// A sort key only, for a move without a current rank; the JSON shows such a rank as null.
constexpr std::int64_t kNoPlace = 999;

// Larger moves first; equal ones by the current place, a move without one last.
void sort_moves(std::vector<db::KeywordMove>& moves) {
  std::ranges::stable_sort(moves, [](const db::KeywordMove& a, const db::KeywordMove& b) {
    // The change counts only when both days have a rank, so any other move is weighed as 0. In the
    // entered list, 14 to 9 (size 5) therefore comes before a keyword that came from outside the
    // results straight to place 2. The sign is dropped so that one order serves both the rising
    // and the falling lists.
    const std::int64_t ca = a.both_ranked ? std::abs(a.change) : 0;
    const std::int64_t cb = b.both_ranked ? std::abs(b.change) : 0;
    if (ca != cb) return ca > cb;
    return a.rank_now.value_or(kNoPlace) < b.rank_now.value_or(kNoPlace);
  });
}

// The first App Store genre of the app's stored page in the country, if any.
ApiResult<std::optional<std::string>> genre_of(db::Db& db, std::int64_t app_id,
                                               std::string_view country) {
  // No stored page and a page whose categories all fail charted_category both end as an empty
  // optional, which is not an error; only a failed read is.
  QUORVIX_TRY_LET(infos, from_db(db::page_info(db, app_id, country)));
  if (infos.empty()) return std::optional<std::string>{};
  for (const core::Category& category : infos.begin()->second.categories) {
    if (charted_category(category.id)) return std::optional<std::string>(category.id);
  }
  return std::optional<std::string>{};
}

// Builds one chart query for each app product that has an App Store app, at least one country and
// a known genre. A given product id narrows this to that product.
ApiResult<std::vector<db::ChartPlacesQuery>> chart_subjects(db::Db& db,
                                                            std::optional<std::int64_t> product) {
  QUORVIX_TRY_LET(library, from_db(db::load_library(db)));
  std::vector<db::ChartPlacesQuery> subjects;
  for (const db::Product& p : library.products) {
    // The tests for countries and ios must stay ahead of the genre lookup, which calls front() on
    // the one and dereferences the other.
    if (p.kind != "app" || (product && p.id != *product) || p.countries.empty() || !p.ios) {
      continue;
    }
    // The genre comes from the page stored for the product's first country and is then used for
    // all of its countries.
    QUORVIX_TRY_LET(genre, genre_of(db, p.ios->id, p.countries.front()));
    // Without a genre there is no chart to look in, so the product is left out rather than failing
    // the whole overview.
    if (!genre) continue;
    subjects.push_back({p.countries, p.id, p.ios->id, std::move(*genre)});
  }
  return subjects;
}

// The change is written as null unless both days have a rank, so that a reader can't take a
// missing comparison for a move of 0 places.
json moves_json(const std::vector<db::KeywordMove>& moves) {
  json out = json::array();
  for (const db::KeywordMove& m : moves) {
    out.push_back(json{{"trackedId", m.tracked_id},
                       {"productId", m.product_id},
                       {"queryId", m.query_id},
                       {"text", m.text},
                       {"country", m.country},
                       {"platform", platform_json(m.platform)},
                       {"before", or_null(m.rank_before)},
                       {"now", or_null(m.rank_now)},
                       {"change", m.both_ranked ? json(m.change) : json(nullptr)},
                       {"trend", db::day_slots_json(m.days)}});
  }
  return out;
}

}  // namespace

// Crossing place 10 outranks the direction of the move: 14 to 9 is Entered, 9 to 14 is LeftTop, 9
// to 4 and 30 to 20 are Up. A keyword that left the results is Gone, whatever its place was.
std::optional<MoveKind> move_kind(const db::RankState& before, const db::RankState& now) {
  using K = db::RankState::Kind;
  const bool was_ranked = before.kind == K::Ranked;
  const bool is_ranked = now.kind == K::Ranked;
  // From outside the results only a landing in the top 10 counts: a new place 8 is Entered, a new
  // place 25 goes in no list.
  if (before.kind == K::NotInResults) {
    if (is_ranked && now.rank <= kTopPlaces) return MoveKind::Entered;
    return std::nullopt;
  }
  // Past this point the earlier day must have a rank; any other state gives nothing to compare, so
  // no move is claimed.
  if (!was_ranked) return std::nullopt;
  if (now.kind == K::NotInResults) return MoveKind::Gone;
  if (!is_ranked) return std::nullopt;
  const bool was_top = before.rank <= kTopPlaces;
  const bool is_top = now.rank <= kTopPlaces;
  // These two tests must come before the plain comparison, which would otherwise call 14 to 9 Up
  // and 9 to 14 Down.
  if (!was_top && is_top) return MoveKind::Entered;
  if (was_top && !is_top) return MoveKind::LeftTop;
  if (now.rank < before.rank) return MoveKind::Up;
  if (now.rank > before.rank) return MoveKind::Down;
  return std::nullopt;
}

ApiResult<OverviewReport> build_overview(Engine& engine, std::optional<std::int64_t> product,
                                         std::int64_t days, OverviewParts parts) {
  // Checked before any query or day arithmetic uses the number.
  if (auto bounded = check_days(days); !bounded) return std::unexpected(bounded.error());
  db::Db& db = *engine.db;
  // Read once, so that all parts of the report agree on which day is today even if midnight passes
  // during the build.
  const std::int64_t now = engine.clock();
  OverviewReport report;

  if (parts.spread) {
    QUORVIX_TRY_LET(spread,
                    from_db(db::product_summaries(db, product, std::nullopt, std::nullopt)));
    report.spread = std::move(spread);
  }

  QUORVIX_TRY_LET(rivals,
                  from_db(db::rival_page_changes(db, product, std::max(days, kMinRivalDays), now)));
  report.rivals = std::move(rivals);

  // Uses the days asked for, not the widened competitors' window: with 2 days the report starts
  // two days back, though its competitors' changes may be up to 7 days old.
  report.from = db::day_text(db::day_of(now) - days);

  QUORVIX_TRY_LET(moves, from_db(db::keyword_moves(db, product, days, now, parts.lines)));
  for (db::KeywordMove& move : moves) {
    // The kind is worked out before the move is moved from; the loop leaves the moves vector with
    // emptied elements, so nothing may read it afterwards.
    auto kind = move_kind(move.before, move.now);
    if (!kind) continue;
    switch (*kind) {
      case MoveKind::Entered:
        report.entered.push_back(std::move(move));
        break;
      case MoveKind::Up:
        report.up.push_back(std::move(move));
        break;
      case MoveKind::Down:
        report.down.push_back(std::move(move));
        break;
      case MoveKind::Gone:
        report.gone.push_back(std::move(move));
        break;
      case MoveKind::LeftTop:
        report.left_top.push_back(std::move(move));
        break;
    }
  }
  // The gone list is left out because its moves have no current place to compare; it keeps the
  // order of the query.
  for (auto* list : {&report.entered, &report.up, &report.down, &report.left_top}) {
    sort_moves(*list);
  }

  // The same flag governs standings and charts, so without it the stored pages and chart tables
  // are not read and both lists stay empty.
  if (!parts.spread) return report;
  QUORVIX_TRY_LET(subjects, chart_subjects(db, product));
  QUORVIX_TRY_LET(charts, from_db(db::chart_places_today(db, subjects, now)));
  report.charts = std::move(charts);
  return report;
}

json overview_json(const OverviewReport& report) {
  json spread = product_summaries_json(report.spread);
  json charts = json::array();
  for (const db::ChartPlaces& c : report.charts) {
    charts.push_back(json{{"productId", c.product_id},
                          {"country", c.country},
                          {"free", or_null(c.free)},
                          {"grossing", or_null(c.grossing)},
                          {"paid", or_null(c.paid)}});
  }
  json rivals = json::array();
  for (const db::RivalChange& r : report.rivals) {
    rivals.push_back(json{{"productId", r.product_id},
                          {"rivalId", r.rival_id},
                          {"app", r.app},
                          {"what", r.what},
                          {"text", r.text},
                          {"day", r.day}});
  }
  return json{{"entered", moves_json(report.entered)},
              {"up", moves_json(report.up)},
              {"down", moves_json(report.down)},
              {"gone", moves_json(report.gone)},
              {"leftTop", moves_json(report.left_top)},
              {"spread", std::move(spread)},
              {"charts", std::move(charts)},
              {"rivals", std::move(rivals)},
              {"from", report.from}};
}

namespace {
// Shared by both entry points, so that the product filter and the default of 7 days can't drift
// apart between them.
ApiResult<OverviewReport> report_for(Engine& engine, const json& args, OverviewParts parts) {
  QUORVIX_TRY_LET(product, arg_opt_i64(args, "product"));
  QUORVIX_TRY_LET(days, arg_or(args, "days", 7));
  return build_overview(engine, product, days, parts);
}
}  // namespace

ApiResult<json> overview(Request& r) {
  QUORVIX_TRY_LET(report, report_for(r.engine, r.args, {}));
  return overview_json(report);
}

// Runs under the method name "overview" for the given caller but returns the report itself,
// without passing through JSON.
ApiResult<OverviewReport> overview_report(Engine& engine, const Caller& caller, const json& args) {
  return run_as_method("overview", engine, caller, [&]() -> ApiResult<OverviewReport> {
    // Null arguments are read as an empty object, so the defaults apply. Being a const lvalue like
    // args, it lets the conditional pick a reference without copying either one.
    static const json kNoArgs = json::object();
    return report_for(engine, args.is_null() ? kNoArgs : args, {.lines = false, .spread = false});
  });
}

}  // namespace quorvix::engine::api
