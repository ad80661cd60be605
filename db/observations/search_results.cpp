/*
 * Records one search answer for a query and reports how the standing of watched apps changed.
 * record_search_result does it in one write: it saves the apps, replaces the latest result,
 * updates the day's check, adds the result list and rewrites the day's ranks. The previous check
 * must be read before the day's rows are replaced, and the result list compared with its
 * neighbours before it is put in. In result_lists an empty list with a total above 0 stands for
 * the newest earlier full list, a rule list_to_store upholds and readers have to resolve.
 */
#include "db/observations/search_results.h"
#include "core/try.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"
#include "core/norm.h"
#include "db/day.h"
#include "db/jobs.h"
#include "db/leb128.h"
#include "db/library/apps.h"
#include "db/observations/top_list.h"
#include "db/rows.h"

namespace quorvix::db {

namespace {

// Three separate limits: apps in the top list of latest, apps that count towards the difficulty,
// and ids kept with the day's check.
constexpr std::size_t kTopApps = 50;
constexpr std::size_t kScoredApps = 10;
constexpr std::size_t kDayTop = 10;

constexpr std::string_view kKeywordNorm =
    "SELECT k.norm FROM queries q JOIN keywords k ON k.id=q.keyword_id WHERE q.id=?1";
constexpr std::string_view kUpsertLatest =
    "INSERT INTO latest VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT (query_id) DO UPDATE SET "
    "at=excluded.at,source=excluded.source,total=excluded.total,apps=excluded.apps,"
    "top=excluded.top,difficulty=excluded.difficulty,from_ratings=excluded.from_ratings,"
    "from_names=excluded.from_names";
// The day itself is included, so a second answer on one day is compared with the first one of that
// day.
constexpr std::string_view kPreviousCheck =
    "SELECT day,total FROM checks WHERE query_id=?1 AND day<=?2 ORDER BY day DESC LIMIT 1";
constexpr std::string_view kPlacesOfDay =
    "SELECT app_id,rank FROM ranks WHERE query_id=?1 AND day=?2";
constexpr std::string_view kUpsertCheck =
    "INSERT INTO checks VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT (query_id,day) DO UPDATE SET "
    "total=excluded.total,difficulty=excluded.difficulty,formula=excluded.formula,"
    "top=excluded.top";
// Strictly before the answer: a list never compares with the row it is about to replace.
constexpr std::string_view kListBefore =
    "SELECT apps FROM result_lists WHERE query_id=?1 AND at<?2 AND length(apps)>0 "
    "ORDER BY at DESC LIMIT 1";
// Finds nothing when the row at this time holds an empty list, which then stands for an earlier
// one.
constexpr std::string_view kFullListAt =
    "SELECT apps FROM result_lists WHERE query_id=?1 AND at=?2 AND length(apps)>0";
// The first later row that has ids; when its list is empty it stands for an earlier one.
constexpr std::string_view kNextListAfter =
    "SELECT at,length(apps) FROM result_lists WHERE query_id=?1 AND at>?2 AND total>0 "
    "ORDER BY at LIMIT 1";
constexpr std::string_view kSpellOutList =
    "UPDATE result_lists SET apps=?3 WHERE query_id=?1 AND at=?2";
constexpr std::string_view kPutList = "INSERT OR REPLACE INTO result_lists VALUES (?1,?2,?3,?4,?5)";
constexpr std::string_view kClearDayRanks = "DELETE FROM ranks WHERE query_id=?1 AND day=?2";
constexpr std::string_view kWatchedIos =
    "SELECT w.app_id,a.key,w.since FROM watched w JOIN apps a ON a.id=w.app_id "
    "WHERE a.store='ios'";
constexpr std::string_view kPutRank = "INSERT INTO ranks VALUES (?1,?2,?3,?4)";
constexpr std::string_view kClearFailure = "DELETE FROM failures WHERE query_id=?1";

// Drops one leading plus sign, so "+123" and "123" both give 123; a key that is not a decimal
// number gives none.
std::optional<std::uint64_t> app_store_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  return core::parse_decimal(key);
}

std::vector<std::uint64_t> answer_ids(const SearchAnswer& answer) {
  // The answer's own id list wins, as it may be longer than the described results. Without it the
  // ids come from the results, and a key that is not a number adds none.
  if (!answer.ids.empty()) return answer.ids;
  std::vector<std::uint64_t> ids;
  ids.reserve(answer.results.size());
  for (const core::AppInfo& info : answer.results) {
    if (auto id = app_store_id(info.key)) ids.push_back(*id);
  }
  return ids;
}

// Rounds halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double round_half_even(double x) {
  const double floor = std::floor(x);
  const double diff = x - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Caps at the largest 32-bit value instead of wrapping round.
std::uint32_t to_u32(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Keeps the rule that an empty list stands for the newest earlier full list, also when the
// answer lands at or before rows already stored: the first later row that leant on what
// stood at `at` gets that list spelled out when this answer changes it.
DbResult<Blob> list_to_store(Writer& w, std::int64_t query_id, std::int64_t at, const Blob& list) {
  // Must run before the new row is put in, since it still reads the row at `at`. Example: time 10
  // holds A and time 30 is empty, so it means A. An answer B at time 20 would make 30 mean B, so
  // 30 gets A written out first.
  QUORVIX_TRY_LET(before, w->query_optional<Blob>(kListBefore, query_id, at));
  Blob stored = (before && *before == list) ? Blob{} : list;

  QUORVIX_TRY_LET(later,
                  w->query_optional<std::int64_t, std::int64_t>(kNextListAfter, query_id, at));
  // Length 0 marks a row that leans on an earlier list; kNextListAfter has already passed over
  // answers without ids, which are empty as well but lean on nothing.
  if (later && std::get<1>(*later) == 0) {
    QUORVIX_TRY_LET(here, w->query_optional<Blob>(kFullListAt, query_id, at));
    // What the later row means today: the full list at this very time if there is one, otherwise
    // the one before it. `after` is what it would mean once this answer is stored.
    const std::optional<Blob>& meant = here ? here : before;
    const std::optional<Blob> after = stored.empty() ? before : std::optional<Blob>(stored);
    if (meant && meant != after) {
      QUORVIX_TRY(w->execute(kSpellOutList, query_id, std::get<0>(*later), *meant));
    }
  }
  return stored;
}

// Saves every app of the answer; answers the stored top list of the first ones.
DbResult<std::vector<TopEntry>> save_answer_apps(Writer& w, const SearchAnswer& answer) {
  std::vector<TopEntry> top;
  top.reserve(std::min(answer.results.size(), kTopApps));
  for (std::size_t i = 0; i < answer.results.size(); ++i) {
    const core::AppInfo& info = answer.results[i];
    // Runs for apps past kTopApps too: they are saved, but stay out of the top list.
    QUORVIX_TRY_LET(app_id, upsert_app(w, info, answer.at));
    if (i >= kTopApps) continue;
    std::optional<std::int64_t> ratings;
    if (info.ratings) {
      // Stored integers are signed 64-bit, so a larger count is capped rather than turned
      // negative.
      ratings = static_cast<std::int64_t>(
          std::min<std::uint64_t>(*info.ratings, std::numeric_limits<std::int64_t>::max()));
    }
    top.push_back({app_id, ratings, info.rating});
  }
  return top;
}

// The query's newest check on or before the day, with the places of the apps in it.
struct PreviousCheck {
  std::int64_t day = 0;
  std::uint32_t total = 0;
  std::vector<std::pair<std::int64_t, std::uint32_t>> places;  // app id, place
};

DbResult<std::optional<PreviousCheck>> read_previous_check(Writer& w, std::int64_t query_id,
                                                           std::int64_t day) {
  QUORVIX_TRY_LET(head,
                  (w->query_optional<std::int64_t, std::uint32_t>(kPreviousCheck, query_id, day)));
  // A query without a check up to this day has nothing to compare with, which is no error.
  if (!head) return std::nullopt;
  PreviousCheck previous{std::get<0>(*head), std::get<1>(*head), {}};
  QUORVIX_TRY_LET(st, w->prepare(kPlacesOfDay));
  QUORVIX_TRY(st.bind_all(query_id, previous.day));
  QUORVIX_TRY_LET(places, read_rows(st, [](const Statement& row) {
                    return row.row<std::int64_t, std::uint32_t>();
                  }));
  for (const auto& [app_id, place] : places) previous.places.emplace_back(app_id, place);
  return previous;
}

// Writes the day's place of every watched App Store app in the answer and answers those
// whose standing differs from the previous check.
DbResult<std::vector<RankChange>> record_watched_ranks(
    Writer& w, std::int64_t query_id, std::int64_t day, const std::vector<std::uint64_t>& ids,
    const std::optional<PreviousCheck>& previous) {
  struct Watched {
    std::int64_t app_id;
    std::string key;
    std::int64_t since;
  };
  QUORVIX_TRY_LET(st, w->prepare(kWatchedIos));
  QUORVIX_TRY_LET(watched, read_rows(st, [](const Statement& row) -> DbResult<Watched> {
                    QUORVIX_TRY_LET(cells, (row.row<std::int64_t, std::string, std::int64_t>()));
                    auto& [app_id, key, since] = cells;
                    return Watched{app_id, std::move(key), since};
                  }));

  const std::uint32_t total = to_u32(ids.size());
  std::vector<RankChange> changes;
  for (const Watched& app : watched) {
    std::optional<std::uint32_t> place;
    if (auto id = app_store_id(app.key); id && !ids.empty()) {
      // The place is the position of the first match, counted from 1: the id at index 0 gets place
      // 1. A plain INSERT follows, so the day's ranks must have been cleared.
      if (auto it = std::find(ids.begin(), ids.end(), *id); it != ids.end()) {
        place = to_u32(static_cast<std::size_t>(it - ids.begin()) + 1);
        QUORVIX_TRY(w->execute(kPutRank, query_id, app.app_id, day, *place));
      }
    }
    RankState now_state =
        place ? RankState::ranked(*place, total) : RankState::not_in_results(total);
    RankState before = RankState::never_checked();
    if (previous) {
      auto it = std::find_if(previous->places.begin(), previous->places.end(),
                             [&](const auto& p) { return p.first == app.app_id; });
      if (it != previous->places.end()) {
        before = RankState::ranked(it->second, previous->total);
      } else if (previous->day >= app.since) {
        before = RankState::not_in_results(previous->total);
      }
    }
    if (before != now_state) changes.push_back({app.app_id, before, now_state});
  }
  return changes;
}

}  // namespace

std::optional<DifficultyScore> difficulty_score(std::string_view norm,
                                                std::span<const core::AppInfo> results,
                                                std::size_t id_count) {
  // Gives no score while the leading apps are not all described: 200 ids with 7 results give none,
  // but 6 ids with 6 results are scored.
  if (results.size() < std::min(id_count, kScoredApps)) return std::nullopt;
  DifficultyScore d;
  for (const core::AppInfo& info : results.first(std::min(results.size(), kScoredApps))) {
    if (info.ratings) {
      // Ratings give up to 8 points an app on a log scale, full at 99,999: 999 ratings give
      // log10(1000) = 3, so 8 * 3 / 5 = 4.8. Adding 1 keeps zero ratings at 0 points. With 2
      // points for the name, ten apps reach at most 100.
      const double lg = std::log10(static_cast<double>(*info.ratings) + 1.0);
      d.from_ratings += 8.0 * std::min(lg / 5.0, 1.0);
    }
    if (core::words_in_name(norm, info.name)) d.from_names += 2.0;
  }
  d.value =
      static_cast<std::int64_t>(std::max(0.0, round_half_even(d.from_ratings + d.from_names)));
  return d;
}

DbResult<std::vector<RankChange>> record_search_result(Db& db, std::int64_t query_id,
                                                       const SearchAnswer& answer,
                                                       std::optional<std::int64_t> job_id,
                                                       std::int64_t now) {
  const std::vector<std::uint64_t> ids = answer_ids(answer);
  const std::uint32_t total = to_u32(ids.size());
  const Blob all = write_id_list(ids);
  const Blob day_top = write_id_list(std::span(ids).first(std::min(ids.size(), kDayTop)));
  // The day comes from the time of the answer, not from `now`, so a late answer is filed under its
  // own day.
  const std::int64_t day = day_of(answer.at);

  return db.write([&](Writer& w) -> DbResult<std::vector<RankChange>> {
    QUORVIX_TRY_LET(norm, w->query_optional<std::string>(kKeywordNorm, query_id));
    // An unknown query stops here, before anything is written.
    if (!norm) return std::unexpected(DbError::not_found());

    QUORVIX_TRY_LET(top, save_answer_apps(w, answer));
    const std::optional<DifficultyScore> difficulty =
        difficulty_score(*norm, answer.results, ids.size());
    // Without a score all three columns are stored as null, not as 0.
    std::optional<std::int64_t> value;
    std::optional<double> from_ratings, from_names;
    if (difficulty) {
      value = difficulty->value;
      from_ratings = difficulty->from_ratings;
      from_names = difficulty->from_names;
    }
    QUORVIX_TRY(w->execute(kUpsertLatest, query_id, answer.at, answer.source, total, all,
                           write_top_list(top), value, from_ratings, from_names));

    // Read before the day's row is replaced.
    QUORVIX_TRY_LET(previous, read_previous_check(w, query_id, day));
    QUORVIX_TRY(w->execute(kUpsertCheck, query_id, day, total, value, kDifficultyFormula, day_top));
    QUORVIX_TRY_LET(list, list_to_store(w, query_id, answer.at, all));
    QUORVIX_TRY(w->execute(kPutList, query_id, answer.at, answer.source, total, list));

    // Removes the places of an earlier answer of the day, so an app that dropped out keeps none
    // and the inserts meet no old row. `previous` already holds those places.
    QUORVIX_TRY(w->execute(kClearDayRanks, query_id, day));
    QUORVIX_TRY_LET(changes, record_watched_ranks(w, query_id, day, ids, previous));

    QUORVIX_TRY(w->execute(kClearFailure, query_id));
    // The job is finished in the same write as the result it produced; an answer without a job
    // skips this.
    if (job_id) QUORVIX_TRY(finish_job(w, *job_id, true, answer.source != "device", now));
    return std::move(changes);
  });
}

// Steps the caller's statement once, which must select the time and the list in that order; none
// means the rows are used up. An empty list is handed on as stored, so the caller has to carry the
// last full one forward.
DbResult<std::optional<std::pair<std::int64_t, Blob>>> next_result_list_row(Statement& st) {
  QUORVIX_TRY_LET(more, st.step());
  if (!more) return std::optional<std::pair<std::int64_t, Blob>>{};
  QUORVIX_TRY_LET(row, st.row<std::int64_t, Blob>());
  auto& [at, apps] = row;
  return std::optional<std::pair<std::int64_t, Blob>>{std::pair{at, std::move(apps)}};
}

}  // namespace quorvix::db
