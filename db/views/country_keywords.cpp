/*
 * Lists the keywords a product tracks in one country with the figures of their latest check, and
 * ranks the apps that recur in their top results. One pass over the query fills the rows and, on
 * the side, a tally per app id; the tally is filtered, sorted and cut only after the last row,
 * since the filter depends on how many rows there are. The to_json functions fix the key order of
 * the answer.
 */
#include "db/views/country_keywords.h"
#include "core/try.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "db/views/keyword_table.h"

namespace quorvix::db {

namespace {

// The LEFT JOIN keeps a keyword that has no latest result; its difficulty, total and top are then
// NULL. The column order must match the type list given to st.row below.
constexpr std::string_view kRows =
    "SELECT t.id,q.id,k.text,k.norm,l.difficulty,l.total,l.top,EXISTS(SELECT 1 FROM jobs j WHERE "
    "j.query_id=q.id) FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
    "k.id=q.keyword_id LEFT JOIN latest l ON l.query_id=q.id WHERE t.product_id=?1 AND "
    "q.country=?2 ORDER BY t.id";

struct Met {
  std::int64_t count = 0;
  std::optional<std::int64_t> ratings;
};

// A missing value is written as null, so its key stays in the object.
nlohmann::ordered_json optional_json(const std::optional<std::int64_t>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

// Ratings counts of the entries (0 for none), middle one, or the floor of the two middle ones.
std::int64_t median_ratings(std::span<const TopEntry> entries) {
  std::vector<std::int64_t> counts;
  counts.reserve(entries.size());
  for (const TopEntry& entry : entries) counts.push_back(entry.ratings.value_or(0));
  std::ranges::sort(counts);
  const std::size_t m = counts.size();
  // Needs at least one entry, as an empty list would index before the start; the caller checks for
  // that. Counts 0, 4, 7, 10 give the midpoint of 4 and 7, which is 5: std::midpoint rounds
  // towards its first argument, here the smaller one, and cannot overflow.
  if (m % 2 == 1) return counts[m / 2];
  return std::midpoint(counts[m / 2 - 1], counts[m / 2]);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const CountryKeyword& row) {
  nlohmann::ordered_json top = nlohmann::ordered_json::array();
  // Going through plain json sorts the keys inside each app by name; only the outer keys keep the
  // order written here.
  for (const App& app : row.top) top.push_back(nlohmann::ordered_json(nlohmann::json(app)));
  j = nlohmann::ordered_json{{"trackedId", row.tracked_id},
                             {"queryId", row.query_id},
                             {"text", row.text},
                             {"popularity", nlohmann::ordered_json(nlohmann::json(row.popularity))},
                             {"difficulty", optional_json(row.difficulty)},
                             {"total", optional_json(row.total)},
                             {"median", optional_json(row.median)},
                             {"top", std::move(top)},
                             {"checking", row.checking}};
}

void to_json(nlohmann::ordered_json& j, const MetApp& met) {
  j = nlohmann::ordered_json{{"app", nlohmann::ordered_json(nlohmann::json(met.app))},
                             {"ratings", optional_json(met.ratings)},
                             {"keywords", met.keywords}};
}

DbResult<CountryKeywords> country_keywords(Db& db, std::int64_t product_id,
                                           std::string_view country) {
  QUORVIX_TRY_LET(found, product(db, product_id));
  CountryKeywords answer{std::move(found), {}, {}};

  auto guard = db.read_connection();
  Connection& conn = *guard;
  QUORVIX_TRY(ReadSnapshot::begin(conn));

  std::map<std::int64_t, Met> met;
  QUORVIX_TRY_LET(st, conn.prepare(kRows));
  QUORVIX_TRY(st.bind_all(product_id, country));
  while (true) {
    QUORVIX_TRY_LET(has_row, st.step());
    if (!has_row) break;
    QUORVIX_TRY_LET(
        cells,
        st.row<std::int64_t, std::int64_t, std::string, std::string, std::optional<std::int64_t>,
               std::optional<std::int64_t>, std::optional<std::string>, bool>());
    auto& [tracked_id, query_id, text, norm, difficulty, total, top, checking] = cells;
    CountryKeyword row{tracked_id,   query_id, std::move(text), {}, difficulty, total,
                       std::nullopt, {},       checking};

    if (top) {
      QUORVIX_TRY_LET(entries, read_top_list(*top, kMedianEntries));
      // A stored but empty list leaves the median unset, just as a keyword without a list does.
      if (!entries.empty()) {
        row.median = median_ratings(entries);
        for (const TopEntry& entry : entries) {
          Met& m = met[entry.app_id];
          ++m.count;
          // The last row that has a number wins, and a row without one does not erase it: 120,
          // none, 130 ends as 130.
          if (entry.ratings) m.ratings = entry.ratings;
        }
      }
      // span::first must not be asked for more than there is, hence the min. Entries past this cut
      // still count towards the median and the tally but need no app lookup here.
      for (const TopEntry& entry :
           std::span(entries).first(std::min(entries.size(), kCountryTopApps))) {
        QUORVIX_TRY_LET(app, app_by_id_in(conn, entry.app_id));
        row.top.push_back(std::move(app));
      }
    }

    QUORVIX_TRY_LET(popularity, popularity_of(conn, country, norm));
    row.popularity = popularity;
    answer.rows.push_back(std::move(row));
  }

  // With one or two keywords every app met counts; with more, only those met twice or more.
  const bool keep_all = answer.rows.size() <= 2;
  std::vector<std::pair<std::int64_t, Met>> kept;
  for (const auto& [id, m] : met) {
    if (keep_all || m.count > 1) kept.emplace_back(id, m);
  }
  // An app met three times with 10 ratings comes before one met twice with 900. Equal counts go by
  // ratings, a missing number counting as 0, then by the lower id. Ids are unique, so the order is
  // the same on every run although the sort is not stable.
  std::ranges::sort(kept, [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    const std::int64_t ra = a.second.ratings.value_or(0), rb = b.second.ratings.value_or(0);
    if (ra != rb) return ra > rb;
    return a.first < b.first;
  });
  // Apps are looked up only after the cut, so a long tally costs no more than kMetApps lookups.
  for (const auto& [id, m] : std::span(kept).first(std::min(kept.size(), kMetApps))) {
    QUORVIX_TRY_LET(app, app_by_id_in(conn, id));
    answer.meet.push_back({std::move(app), m.ratings, m.count});
  }
  return answer;
}

}  // namespace quorvix::db
