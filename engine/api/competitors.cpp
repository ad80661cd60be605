#include "engine/api/competitors.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "core/ascii.h"
#include "core/norm.h"
#include "db/day.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/observations/charts.h"
#include "db/observations/ratings.h"
#include "db/observations/rival_figures.h"
#include "engine/api/answers.h"
#include "engine/api/helpers.h"
#include "engine/api/page_answers.h"
#include "engine/planning/job_builders.h"

namespace quorvix::engine::api {

using nlohmann::json;

namespace {

constexpr std::int64_t kMonthDays = 31;
constexpr std::int64_t kYearDays = 365;
constexpr std::int64_t kMinYearSpanDays = 7;
constexpr std::int64_t kReleaseChanges = 400;
constexpr std::int64_t kUnplaced = 999;  // where a missing place sorts

// An App Store id as stored in the result lists; none for a Google Play package.
std::optional<std::uint64_t> app_store_number(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  return core::parse_decimal(key);
}

// What one row is made of.
struct Side {
  std::optional<db::App> ios;
  std::optional<db::App> play;
  std::optional<std::int64_t> rival_id;
};

struct RowContext {
  Engine& engine;
  const db::Product& product;
  std::string_view country;  // in the stored form
  core::Platform platform;
  std::int64_t now;
};

ApiResult<std::vector<RivalChart>> chart_rows(const RowContext& cx, std::int64_t app_id,
                                              const core::AppInfo& info) {
  static constexpr std::array<std::string_view, 3> kKinds = {"free", "grossing", "paid"};
  std::vector<RivalChart> out;
  for (const core::Category& category : info.categories) {
    if (!charted_category(category.id)) continue;
    RivalChart chart{category.id, category.name, {}, {}, {}, false, {}};
    std::array<std::optional<std::int64_t>*, 3> places = {&chart.free, &chart.grossing,
                                                          &chart.paid};
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      QUORVIX_TRY_LET(place, from_db(db::chart_rank_today(*cx.engine.db, app_id, cx.country,
                                                          kKinds[i], category.id, cx.now)));
      *places[i] = place.rank;
      chart.checked = chart.checked || place.checked;
    }
    QUORVIX_TRY_LET(
        median, from_db(db::stored_chart_median(*cx.engine.db, cx.country, "free", category.id)));
    chart.median = median;
    out.push_back(std::move(chart));
  }
  return out;
}

// The App Store half of a row: page, rating pace, charts and, for a competitor, the
// keywords both apps rank on.
ApiResult<void> fill_ios(const RowContext& cx, const db::App& ios, bool competitor, RivalRow& row) {
  db::Db& db = *cx.engine.db;
  QUORVIX_TRY_LET(page, from_db(db::stored_page(db, ios.id, cx.country)));
  row.page = std::move(page);

  QUORVIX_TRY_LET(days, from_db(db::rating_days(db, ios.id, cx.country, kMonthDays, cx.now)));
  row.watched_days = static_cast<std::int64_t>(days.size());
  if (days.size() >= 2) row.ratings_month = days.back().count - days.front().count;

  QUORVIX_TRY_LET(span,
                  from_db(db::rating_span(db, ios.id, cx.country, db::day_of(cx.now) - kYearDays)));
  if (span) {
    row.ratings_year =
        ratings_per_year((span)->first_day, (span)->last_day, (span)->fewest, (span)->most);
  }

  if (row.page) {
    QUORVIX_TRY_LET(charts, chart_rows(cx, ios.id, row.page->info));
    row.charts = std::move(charts);
  }

  if (competitor && cx.product.ios) {
    QUORVIX_TRY_LET(keywords, shared_keywords(cx.engine, cx.product.id, *cx.product.ios, ios,
                                              cx.country, cx.platform));
    for (const SharedKeyword& k : keywords) {
      if (!k.tracked || k.mine <= 0 || k.theirs <= 0) continue;
      ++row.shared;
      if (k.mine < k.theirs) ++row.ahead;
    }
  }
  return {};
}

ApiResult<std::optional<RivalRow>> make_row(const RowContext& cx, const Side& side) {
  if (!side.ios && !side.play) return std::optional<RivalRow>{};
  RivalRow row;
  row.app = side.ios ? *side.ios : *side.play;
  row.rival_id = side.rival_id;
  if (side.ios) {
    if (auto filled = fill_ios(cx, *side.ios, side.rival_id.has_value(), row); !filled) {
      return std::unexpected(std::move(filled.error()));
    }
  }
  QUORVIX_TRY_LET(changes, from_db(db::page_changes(*cx.engine.db, row.app.id, kReleaseChanges)));
  row.releases = std::ranges::count_if(
      changes, [](const db::PageChange& change) { return change.what == "version"; });
  if (side.play) {
    QUORVIX_TRY_LET(play, from_db(db::stored_page(*cx.engine.db, side.play->id, cx.country)));
    row.play = std::move(play);
  }
  return std::optional<RivalRow>{std::move(row)};
}

json chart_json(const RivalChart& chart) {
  return json{{"category", chart.category},     {"name", chart.name},
              {"free", or_null(chart.free)},    {"grossing", or_null(chart.grossing)},
              {"paid", or_null(chart.paid)},    {"checked", chart.checked},
              {"median", or_null(chart.median)}};
}

}  // namespace

std::optional<std::int64_t> ratings_per_year(std::int64_t first_day, std::int64_t last_day,
                                             std::int64_t fewest, std::int64_t most) {
  std::int64_t span = 0;
  std::int64_t gained = 0;
  std::int64_t scaled = 0;
  // Stored values come from store answers: a far-off day or count must give no figure
  // rather than overflow.
  if (__builtin_sub_overflow(last_day, first_day, &span) || span < kMinYearSpanDays) {
    return std::nullopt;
  }
  if (__builtin_sub_overflow(most, fewest, &gained) ||
      __builtin_mul_overflow(gained, kYearDays, &scaled)) {
    return std::nullopt;
  }
  return scaled / span;
}

ApiResult<std::vector<RivalRow>> rival_rows(Engine& engine, std::int64_t product_id,
                                            std::string_view country, core::Platform platform) {
  QUORVIX_TRY_LET(product, from_db(db::product(*engine.db, product_id)));
  const std::string code = db::country_key(country);
  const RowContext cx{engine, product, code, platform, engine.clock()};

  std::vector<Side> sides;
  sides.push_back({product.ios, product.play, std::nullopt});
  for (const db::Rival& rival : product.rivals) sides.push_back({rival.ios, rival.play, rival.id});

  std::vector<RivalRow> rows;
  for (const Side& side : sides) {
    QUORVIX_TRY_LET(row, make_row(cx, side));
    if (row) rows.push_back(std::move(*row));
  }
  return rows;
}

ApiResult<std::vector<SharedKeyword>> shared_keywords(Engine& engine, std::int64_t product_id,
                                                      const db::App& mine, const db::App& theirs,
                                                      std::optional<std::string_view> country,
                                                      core::Platform platform) {
  const auto mine_id = app_store_number(mine.key);
  const auto theirs_id = app_store_number(theirs.key);
  if (!mine_id || !theirs_id) return std::vector<SharedKeyword>{};

  std::vector<std::string> countries;
  if (country) {
    countries.push_back(db::country_key(*country));
  } else {
    QUORVIX_TRY_LET(product, from_db(db::product(*engine.db, product_id)));
    countries = std::move(product.countries);
  }

  const std::array<std::uint64_t, 2> ids = {*mine_id, *theirs_id};
  std::vector<SharedKeyword> out;
  for (const std::string& code : countries) {
    QUORVIX_TRY_LET(norms, from_db(db::tracked_norms(*engine.db, product_id, code)));
    QUORVIX_TRY_LET(places, from_db(db::latest_in_place(*engine.db, code, platform, ids)));
    std::vector<SharedKeyword> found;
    for (db::PlaceRow& place : places) {
      const bool tracked = norms.contains(core::keyword_norm(place.text));
      const std::int64_t theirs_place = place.places[1].value_or(0);
      if (!tracked && theirs_place == 0) continue;
      found.push_back({place.query_id,
                       std::move(place.text),
                       code,
                       place.places[0].value_or(0),
                       theirs_place,
                       tracked,
                       {},
                       place.difficulty});
    }
    // One reader for the whole country's popularity lookups.
    QUORVIX_TRY(from_db(engine.db->read([&](db::Connection& c) -> db::DbResult<void> {
      for (SharedKeyword& k : found) {
        QUORVIX_TRY_LET(popularity, db::popularity_of(c, code, core::keyword_norm(k.text)));
        k.popularity = popularity;
      }
      return {};
    })));
    std::ranges::move(found, std::back_inserter(out));
  }
  auto sort_place = [](const SharedKeyword& k) { return k.theirs == 0 ? kUnplaced : k.theirs; };
  std::ranges::stable_sort(out, [&](const SharedKeyword& a, const SharedKeyword& b) {
    if (sort_place(a) != sort_place(b)) return sort_place(a) < sort_place(b);
    return a.text < b.text;
  });
  return out;
}

ApiResult<json> rival_rows_json(const std::vector<RivalRow>& rows) {
  json out = json::array();
  for (const RivalRow& row : rows) {
    QUORVIX_TRY_LET(page, store_page_json(row.page));
    QUORVIX_TRY_LET(play, store_page_json(row.play));
    json charts = json::array();
    for (const RivalChart& chart : row.charts) charts.push_back(chart_json(chart));
    out.push_back(json{{"app", row.app},
                       {"rivalId", or_null(row.rival_id)},
                       {"page", std::move(page)},
                       {"play", std::move(play)},
                       {"ratingsMonth", or_null(row.ratings_month)},
                       {"ratingsYear", or_null(row.ratings_year)},
                       {"releases", row.releases},
                       {"watchedDays", row.watched_days},
                       {"charts", std::move(charts)},
                       {"shared", row.shared},
                       {"ahead", row.ahead}});
  }
  return out;
}

json shared_keywords_json(const std::vector<SharedKeyword>& rows) {
  json out = json::array();
  for (const SharedKeyword& k : rows) {
    out.push_back(json{{"queryId", k.query_id},
                       {"text", k.text},
                       {"country", k.country},
                       {"mine", k.mine},
                       {"theirs", k.theirs},
                       {"tracked", k.tracked},
                       {"popularity", k.popularity},
                       {"difficulty", or_null(k.difficulty)}});
  }
  return out;
}

}  // namespace quorvix::engine::api
