/*
 * Answers two small read-only lookups, the reach of an app's stored ratings and the median of a
 * chart, and turns missing rows and null columns alike into an empty optional.
 */
#include "db/observations/rival_figures.h"
#include "core/try.h"

#include <tuple>
#include <utility>

namespace quorvix::db {

namespace {

constexpr std::string_view kSpan =
    "SELECT min(day),max(day),min(count),max(count) FROM ratings WHERE app_id=?1 AND "
    "country=?2 AND day>=?3";
constexpr std::string_view kMedian =
    "SELECT median FROM charts WHERE country=?1 AND kind=?2 AND category=?3";

}  // namespace

DbResult<std::optional<RatingSpan>> rating_span(Db& db, std::int64_t app_id,
                                                std::string_view country, std::int64_t from_day) {
  return db.read([&](Connection& c) -> DbResult<std::optional<RatingSpan>> {
    using Cell = std::optional<std::int64_t>;
    // Aggregates without GROUP BY return one row even when nothing matches, with every cell null,
    // so query_one fits and the cells are optional.
    QUORVIX_TRY_LET(row, c.query_one<Cell, Cell, Cell, Cell>(kSpan, app_id, country, from_day));
    auto& [first, last, fewest, most] = row;
    if (!first || !last || !fewest || !most) return std::optional<RatingSpan>{};
    return RatingSpan{*first, *last, *fewest, *most};
  });
}

DbResult<std::optional<std::int64_t>> stored_chart_median(Db& db, std::string_view country,
                                                          std::string_view kind,
                                                          std::string_view category) {
  return db.read([&](Connection& c) -> DbResult<std::optional<std::int64_t>> {
    QUORVIX_TRY_LET(
        row, c.query_optional<std::optional<std::int64_t>>(kMedian, country, kind, category));
    // There are two ways to have no median: no row for the chart, caught here, or a row whose
    // median is null, which the inner optional passes on.
    if (!row) return std::optional<std::int64_t>{};
    return *row;
  });
}

}  // namespace quorvix::db
