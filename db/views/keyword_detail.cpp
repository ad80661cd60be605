/*
 * Assembles a KeywordDetail from several reads and writes it as JSON. The query's text, country
 * and platform come first, because the normalised text drives the name matching, the country rows
 * and the popularity lookups that follow. The last check is optional, and so is the product:
 * without them the matching fields keep their defaults, while popularity is read either way. The
 * first error returned by a step ends the call, so callers get a full detail or none.
 */
#include "db/views/keyword_detail.h"
#include "core/try.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "db/day.h"
#include "db/library/keywords.h"
#include "db/library/products.h"

namespace quorvix::db {

namespace {

// The column order must match the type list and the binding in keyword_detail, which unpack the
// row by position.
constexpr std::string_view kLastCheck =
    "SELECT at,source,total,difficulty,from_ratings,from_names,top FROM latest WHERE query_id=?1";
constexpr std::string_view kKeywordOf = "SELECT keyword_id FROM queries WHERE id=?1";
constexpr std::string_view kTrackedRow =
    "SELECT id,note FROM tracked WHERE product_id=?1 AND query_id=?2";
// The rank is looked up only on the day of the query's newest check, so an older rank never stands
// in for a missing one. The left join on latest keeps tracked countries that have no check yet. A
// country without a product_countries row has a null position, which SQLite sorts first.
constexpr std::string_view kCountries =
    "SELECT q.country,l.at,l.total,l.difficulty,(SELECT rank FROM ranks r WHERE r.query_id=q.id "
    "AND r.app_id=?4 AND r.day=(SELECT max(day) FROM checks c WHERE c.query_id=q.id)) FROM "
    "tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id LEFT JOIN "
    "latest l ON l.query_id=q.id LEFT JOIN product_countries pc ON pc.product_id=t.product_id "
    "AND pc.country=q.country WHERE t.product_id=?1 AND k.norm=?2 AND q.platform=?3 ORDER BY "
    "pc.position";

constexpr double kFullRatingsPart = 8.0;
constexpr double kNamePart = 2.0;

// An empty optional becomes JSON null, so its key is still written.
nlohmann::json optional_json(const auto& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// Clamps before the cast, so a negative count becomes 0 instead of wrapping to a huge number.
std::uint32_t to_u32(std::int64_t n) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

double from_ratings_part(std::optional<std::int64_t> ratings) {
  if (!ratings) return 0;
  // A count below zero never comes from a store; it adds nothing rather than a NaN.
  const double n = static_cast<double>(std::max<std::int64_t>(*ratings, 0));
  // The logarithm reaches 5 at 99,999 ratings, and more add nothing. With 999 ratings it is 3, so
  // the part is 8 × 3 / 5 = 4.8.
  return kFullRatingsPart * std::min(std::log10(n + 1.0) / 5.0, 1.0);
}

void to_json(nlohmann::json& j, const TopApp& app) {
  j = {{"app", app.app},
       {"rank", app.rank},
       {"rating", optional_json(app.rating)},
       {"ratings", optional_json(app.ratings)},
       {"inName", app.in_name},
       {"fromRatings", app.from_ratings},
       {"fromName", app.from_name}};
}

void to_json(nlohmann::json& j, const CountryStanding& standing) {
  j = {{"country", standing.country},
       {"rank", standing.rank},
       {"popularity", standing.popularity},
       {"difficulty", optional_json(standing.difficulty)}};
}

void to_json(nlohmann::json& j, const KeywordDetail& detail) {
  j = {{"queryId", detail.query_id},
       {"keywordId", detail.keyword_id},
       {"text", detail.text},
       {"country", detail.country},
       {"platform", core::platform_text(detail.platform)},
       {"checkedAt", optional_json(detail.checked_at)},
       {"source", optional_json(detail.source)},
       {"total", optional_json(detail.total)},
       {"difficulty", optional_json(detail.difficulty)},
       {"popularity", detail.popularity},
       {"top", detail.top},
       {"countries", detail.countries},
       {"note", detail.note},
       {"trackedId", optional_json(detail.tracked_id)}};
}

DbResult<KeywordDetail> keyword_detail(Db& db, std::int64_t query_id,
                                       std::optional<std::int64_t> product_id) {
  QUORVIX_TRY_LET(query, query_info(db, query_id));

  KeywordDetail detail;
  detail.query_id = query_id;
  detail.text = std::move(query.text);
  detail.country = std::move(query.country);
  detail.platform = query.platform;

  auto guard = db.read_connection();
  Connection& conn = *guard;
  QUORVIX_TRY(ReadSnapshot::begin(conn));
  const std::string norm = core::keyword_norm(detail.text);
  QUORVIX_TRY_LET(keyword_id, conn.query_one<std::int64_t>(kKeywordOf, query_id));
  detail.keyword_id = keyword_id;

  QUORVIX_TRY_LET(
      last,
      conn.query_optional<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>,
                          std::optional<double>, std::optional<double>, std::string>(kLastCheck,
                                                                                     query_id));
  if (last) {
    auto& [at, source, total, difficulty, from_ratings, from_names, top] = *last;
    detail.checked_at = at;
    detail.source = std::move(source);
    detail.total = total;
    // A row with only some of the three numbers gives no difficulty at all, not a partly filled
    // one.
    if (difficulty && from_ratings && from_names) {
      detail.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};
    }
    QUORVIX_TRY_LET(entries, read_top_list(top));
    detail.top.reserve(entries.size());
    std::int64_t place = 0;
    for (const TopEntry& entry : entries) {
      QUORVIX_TRY_LET(app, app_by_id_in(conn, entry.app_id));
      // Must be worked out before the push_back, which moves the app and its name away. A third
      // entry with 999 ratings and the words in its name gets rank 3, 4.8 from ratings and 2 from
      // the name.
      const bool in_name = core::words_in_name(norm, app.name);
      detail.top.push_back({std::move(app), ++place, entry.rating, entry.ratings, in_name,
                            from_ratings_part(entry.ratings), in_name ? kNamePart : 0.0});
    }
  }

  if (product_id) {
    QUORVIX_TRY_LET(tracked, conn.query_optional<std::int64_t, std::string>(kTrackedRow,
                                                                            *product_id, query_id));
    // Without a tracked row the id stays empty and the note stays ''.
    if (tracked) std::tie(detail.tracked_id, detail.note) = *tracked;

    QUORVIX_TRY_LET(app, product_ios_app(conn, *product_id));
    QUORVIX_TRY_LET(since, watched_since(conn, app));

    QUORVIX_TRY_LET(st, conn.prepare(kCountries));
    QUORVIX_TRY(st.bind_all(*product_id, norm, core::platform_text(detail.platform), app));
    while (true) {
      QUORVIX_TRY_LET(has_row, st.step());
      if (!has_row) break;
      QUORVIX_TRY_LET(row,
                      st.row<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                             std::optional<std::int64_t>, std::optional<std::int64_t>>());
      auto& [country, at, total, difficulty, rank] = row;
      CountryStanding standing{std::move(country), RankState::never_checked(), {}, difficulty};
      // A stored rank counts whatever the watched day is. Without one, absence means something
      // only if the check fell on or after the day the app was first watched: watched since day
      // 100, a check on day 100 gives not in results, one on day 98 leaves never checked.
      if (at && app) {
        const std::uint32_t n = to_u32(total.value_or(0));
        if (rank) {
          standing.rank = RankState::ranked(to_u32(*rank), n);
        } else if (day_of(*at) >= since) {
          standing.rank = RankState::not_in_results(n);
        }
      }
      // Reads the country from standing, since the row's own string was moved into it above.
      QUORVIX_TRY_LET(popularity, popularity_of(conn, standing.country, norm));
      standing.popularity = popularity;
      detail.countries.push_back(std::move(standing));
    }
  }

  QUORVIX_TRY_LET(popularity, popularity_of(conn, detail.country, norm));
  detail.popularity = popularity;
  return detail;
}

}  // namespace quorvix::db
