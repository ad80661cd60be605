#include "db/views/keyword_table.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/library/products.h"
#include "db/observations/reach_rows.h"
#include "db/views/keyword_table_text.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kTrendDays = 30;
constexpr std::size_t kRowTop = 5;

// The product's tracked keywords: ?1 product, ?2 country or NULL, ?3 platform.
constexpr std::string_view kFilter =
    "t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3";

// The reads of the per-query part, for a JSON array of query ids ?1: driving them from the
// list of ids keeps the tracked and queries rows out of their inner loops, which run once
// per check or rank. ?2 is the first day of the window, ?3 the app.
constexpr std::string_view kChecks =
    "SELECT c.query_id,c.day FROM checks c WHERE c.query_id IN (SELECT value FROM json_each(?1)) "
    "AND c.day>=?2 ORDER BY c.query_id,c.day";
constexpr std::string_view kRanks =
    "SELECT r.query_id,r.day,r.rank FROM ranks r WHERE r.query_id IN (SELECT value FROM "
    "json_each(?1)) AND r.app_id=?3 AND r.day>=?2";
constexpr std::string_view kLatest =
    "SELECT query_id,at,source,total,top,difficulty,from_ratings,from_names FROM latest WHERE "
    "query_id IN (SELECT value FROM json_each(?1))";

const std::string& rows_sql() {
  static const std::string sql = fmt::format(
      "SELECT t.id,q.id,k.id,k.text,q.country,t.note,t.added_by,p.value,f.at,f.reason,(SELECT "
      "text FROM translations x WHERE x.keyword_id=k.id AND x.lang='en'),k.norm\n"
      "             FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
      "k.id=q.keyword_id LEFT JOIN popularity p ON p.country=q.country AND p.norm=k.norm LEFT "
      "JOIN failures f ON f.query_id=q.id WHERE {}",
      kFilter);
  return sql;
}

// The apps of a JSON array of ids, in one statement rather than one lookup per app.
const std::string& apps_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM json_each(?1) j JOIN apps a ON a.id=j.value", kAppColumns);
  return sql;
}

// Which of a JSON array of query ids ?1 have a job queued or running.
constexpr std::string_view kChecking =
    "SELECT DISTINCT query_id FROM jobs WHERE query_id IN (SELECT value FROM json_each(?1))";

constexpr std::string_view kRankOn =
    "SELECT rank FROM ranks WHERE query_id=?1 AND app_id=?2 AND day=?3";
constexpr std::string_view kReach =
    "SELECT day,letters,place FROM reach WHERE country=?1 AND norm=?2 ORDER BY day DESC LIMIT 2";
constexpr std::string_view kKeywordTags =
    "SELECT kt.keyword_id,kt.tag_id FROM keyword_tags kt JOIN tags t ON t.id=kt.tag_id WHERE "
    "t.product_id=?1 ORDER BY t.name";
constexpr std::string_view kCoverage = "SELECT country,covered FROM popularity_weeks";

std::uint32_t to_u32(std::int64_t n) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::uint32_t>::max()));
}

nlohmann::json optional_json(const auto& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// A query's line in the window and the days of its last two checks there.
struct Window {
  DaySlots slots;
  std::optional<std::int64_t> last;
  std::optional<std::int64_t> previous;
};

// What one call of keyword_table holds while it reads.
struct TableState {
  std::int64_t from = 0;
  std::int64_t since = kNeverWatched;
  std::optional<std::int64_t> app;
  std::unordered_map<std::int64_t, Window> windows;
  Statement* rank_on = nullptr;  // the cached per-row rank lookup
};

// The app's place in the query's check of that day: from the window's line when it holds
// the day, else from a stored rank; none without an app or a place.
DbResult<std::optional<std::uint32_t>> place_on(TableState& state, std::int64_t query_id,
                                                std::int64_t day) {
  if (!state.app) return std::nullopt;
  if (auto it = state.windows.find(query_id); it != state.windows.end()) {
    const std::int64_t index = day - state.from;
    if (index >= 0 && index < kTrendDays) {
      if (const auto& slot = it->second.slots[static_cast<std::size_t>(index)]) {
        // 0 is only written from the watched day on: not in the results.
        return *slot >= 1 ? std::optional(to_u32(*slot)) : std::nullopt;
      }
    }
  }
  Statement& st = *state.rank_on;
  st.reset();
  QUORVIX_TRY(st.bind_all(query_id, *state.app, day));
  QUORVIX_TRY_LET(has_row, st.step());
  if (!has_row) return std::nullopt;
  QUORVIX_TRY_LET(rank, st.get<std::int64_t>(0));
  return std::optional(to_u32(rank));
}

DbResult<RankState> rank_state_on(TableState& state, std::int64_t query_id, std::int64_t day,
                                  std::int64_t total) {
  QUORVIX_TRY_LET(place, place_on(state, query_id, day));
  const std::uint32_t n = to_u32(total);
  if (place) return RankState::ranked(*place, n);
  return day < state.since ? RankState::never_checked() : RankState::not_in_results(n);
}

// Reads the windows of the queries of a JSON array of ids: check days (step one) and the
// app's ranks in them.
DbResult<void> read_windows(Connection& conn, TableState& state, const std::string& ids) {
  QUORVIX_TRY_LET(checks, conn.prepare(kChecks));
  QUORVIX_TRY(checks.bind_all(ids, state.from));
  std::int64_t current_id = 0;
  Window* current = nullptr;
  QUORVIX_TRY(each_row(checks, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(row, st.row<std::int64_t, std::int64_t>());
    auto [query_id, day] = row;
    if (current == nullptr || query_id != current_id) {
      current_id = query_id;
      current = &state.windows[query_id];
      current->slots.assign(kTrendDays, std::nullopt);
    }
    const std::int64_t index = day - state.from;
    if (day >= state.since && index >= 0 && index < kTrendDays) {
      current->slots[static_cast<std::size_t>(index)] = 0;
    }
    current->previous = current->last;
    current->last = day;
    return {};
  }));
  if (!state.app) return {};

  QUORVIX_TRY_LET(ranks, conn.prepare(kRanks));
  QUORVIX_TRY(ranks.bind_all(ids, state.from, *state.app));
  current = nullptr;
  return each_row(ranks, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(row, st.row<std::int64_t, std::int64_t, std::int64_t>());
    auto [query_id, day, rank] = row;
    if (current == nullptr || query_id != current_id) {
      auto it = state.windows.find(query_id);
      current_id = query_id;
      current = it != state.windows.end() ? &it->second : nullptr;
      if (current == nullptr) return {};  // no check in the window
    }
    const std::int64_t index = day - state.from;
    if (index >= 0 && index < kTrendDays) current->slots[static_cast<std::size_t>(index)] = rank;
    return {};
  });
}

// The tag ids of each keyword among the product's tags, in the order of the tag names.
DbResult<std::unordered_map<std::int64_t, std::vector<std::int64_t>>> read_keyword_tags(
    Connection& conn, std::int64_t product_id) {
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> keyword_tags;
  QUORVIX_TRY_LET(st, conn.prepare(kKeywordTags));
  QUORVIX_TRY(st.bind(1, product_id));
  QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(ids, (row.row<std::int64_t, std::int64_t>()));
    keyword_tags[std::get<0>(ids)].push_back(std::get<1>(ids));
    return {};
  }));
  return keyword_tags;
}

// Whether the popularity import covers each country it has seen.
DbResult<std::unordered_map<std::string, bool>> read_coverage(Connection& conn) {
  std::unordered_map<std::string, bool> covered;
  QUORVIX_TRY_LET(st, conn.prepare(kCoverage));
  QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(cells, (row.row<std::string, bool>()));
    covered[std::move(std::get<0>(cells))] = std::get<1>(cells);
    return {};
  }));
  return covered;
}

Popularity popularity_of(std::optional<std::int64_t> popularity,
                         const std::unordered_map<std::string, bool>& covered,
                         const std::string& country) {
  if (popularity) return {PopularityState::Known, *popularity};
  auto it = covered.find(country);
  if (it == covered.end()) return {PopularityState::Waiting, 0};
  return {it->second ? PopularityState::None : PopularityState::NotCovered, 0};
}

// Places gained since the check before the last, when both placed the app. Only the
// previous check's place counts, so its total is not read.
DbResult<std::optional<std::int32_t>> change_since_previous(TableState& state,
                                                            std::int64_t query_id,
                                                            const RankState& now_state) {
  auto window = state.windows.find(query_id);
  if (window == state.windows.end() || !window->second.previous) return std::nullopt;
  QUORVIX_TRY_LET(previous, place_on(state, query_id, *window->second.previous));
  if (!previous || now_state.kind != RankState::Kind::Ranked) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(*previous) -
                                   static_cast<std::int64_t>(now_state.rank));
}

// How early the App Store suggests the keyword, from its two newest reach records.
DbResult<std::optional<Suggested>> read_suggested(Statement& reach, const std::string& country,
                                                  const std::string& norm) {
  reach.reset();
  QUORVIX_TRY(reach.bind_all(country, norm));
  QUORVIX_TRY_LET(newest, next_reach_row(reach));
  if (!newest) return std::nullopt;
  QUORVIX_TRY_LET(second, next_reach_row(reach));
  return Suggested{newest->letters, newest->place, second ? second->letters : std::nullopt,
                   newest->day};
}

// The apps of top lists by id, none for an id without a row, kept while no write of the
// apps table changes them.
using AppRows = std::unordered_map<std::int64_t, std::optional<App>>;

// The apps of the rows' top lists that have a row; those not yet in `known` are read in one
// statement.
DbResult<void> read_top_apps(Connection& conn, std::vector<std::int64_t> ids, AppRows& known,
                             std::map<std::int64_t, App>& apps) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::int64_t> unknown;
  for (std::int64_t id : ids) {
    if (!known.contains(id)) unknown.push_back(id);
  }
  if (!unknown.empty()) {
    QUORVIX_TRY_LET(st, conn.prepare(apps_sql()));
    QUORVIX_TRY(st.bind(1, fmt::format("[{}]", fmt::join(unknown, ","))));
    AppRows found;
    QUORVIX_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
      QUORVIX_TRY_LET(app, read_app(row, 0));
      const std::int64_t id = app.id;
      found.emplace(id, std::move(app));
      return {};
    }));
    for (std::int64_t id : unknown) {
      auto it = found.find(id);
      known.emplace(id, it == found.end() ? std::nullopt : std::move(it->second));
    }
  }
  // The ids are in ascending order, so each one goes at the end of the map.
  for (std::int64_t id : ids) {
    if (const auto& app = known.at(id)) apps.emplace_hint(apps.end(), id, *app);
  }
  return {};
}

// What a query's row shows from its checks, ranks and last answer, for one app, watched day
// and window: the part worth keeping between reads.
struct QueryPart {
  std::optional<std::int64_t> at;
  std::optional<std::string> source;
  std::optional<std::int64_t> total;
  std::vector<std::int64_t> top;
  std::optional<Difficulty> difficulty;
  RankState rank;  // as checked, before a later failure
  std::optional<std::int32_t> change;
  DaySlots trend;
};
using QueryParts = std::unordered_map<std::int64_t, QueryPart>;

// Reach readings by country and normal form (joined by a zero byte). Reach rows are not
// named by a query, so the readings are kept as a whole until any write of reach.
using ReachReadings = std::unordered_map<std::string, std::optional<Suggested>>;
constexpr std::array<std::string_view, 1> kReachTables = {"reach"};

// What the table shows of a product's tracked keywords apart from their query parts: the
// rows by tracked id, each holding its failure's time in `checked_at` until its query part
// is known, and the product's tags.
struct ProductRows {
  std::vector<KeywordRow> rows;
  std::vector<Tag> tags;
};

// The tables the product rows are read from: they are kept as a whole while none of these
// changes. Jobs come and go with every check, so the "checking" flag is kept apart, per query.
constexpr std::array<std::string_view, 10> kRowTables = {
    "tracked",  "queries",      "keywords", "popularity",   "popularity_weeks",
    "failures", "translations", "tags",     "keyword_tags", "reach"};

// Per query, whether a job of it is queued or running.
using CheckingFlags = std::unordered_map<std::int64_t, bool>;

// Reads the parts of the queries into `parts`.
DbResult<void> read_parts(Connection& conn, TableState& state,
                          const std::vector<std::int64_t>& query_ids, QueryParts& parts) {
  if (query_ids.empty()) return {};
  const std::string ids = fmt::format("[{}]", fmt::join(query_ids, ","));
  QUORVIX_TRY(read_windows(conn, state, ids));
  for (std::int64_t id : query_ids) parts[id];

  QUORVIX_TRY_LET(latest, conn.prepare(kLatest));
  QUORVIX_TRY(latest.bind(1, ids));
  QUORVIX_TRY(each_row(latest, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(cells,
                    (st.row<std::int64_t, std::int64_t, std::string, std::optional<std::int64_t>,
                            std::optional<std::string>, std::optional<std::int64_t>,
                            std::optional<double>, std::optional<double>>()));
    auto& [query_id, at, source, total, top, difficulty, from_ratings, from_names] = cells;
    QueryPart& part = parts[query_id];
    part.at = at;
    part.source = std::move(source);
    part.total = total;
    if (top) {
      QUORVIX_TRY_LET(entries, read_top_list(*top, kRowTop));
      for (const TopEntry& entry : entries) part.top.push_back(entry.app_id);
    }
    if (difficulty && from_ratings && from_names) {
      part.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};
    }
    return {};
  }));

  QUORVIX_TRY_LET(rank_on, conn.prepare(kRankOn));
  state.rank_on = &rank_on;
  for (std::int64_t query_id : query_ids) {
    QueryPart& part = parts[query_id];
    if (part.at && part.total && state.app) {
      QUORVIX_TRY_LET(on, rank_state_on(state, query_id, day_of(*part.at), *part.total));
      part.rank = on;
    }
    QUORVIX_TRY_LET(change, change_since_previous(state, query_id, part.rank));
    part.change = change;
    auto window = state.windows.find(query_id);
    if (state.app && window != state.windows.end()) part.trend = std::move(window->second.slots);
  }
  state.rank_on = nullptr;
  return {};
}

// The tables whose rows a query part, a "checking" flag or an app of the top lists is read
// from, and the column that names the query or the app.
constexpr std::array<std::string_view, 3> kQueryTables = {"checks", "ranks", "latest"};
constexpr std::pair<std::string_view, int> kJobsKey = {"jobs", 11};
constexpr std::pair<std::string_view, int> kAppsKey = {"apps", 0};

// The product's app, its watched day and the window's first day: what a table was put
// together for besides its product, country and platform.
using TableFor = std::tuple<std::optional<std::int64_t>, std::int64_t, std::int64_t>;

// A whole table as last put together, and its text. It stays current while no write
// touches its rows' queries or top apps and the product rows stay kept; the text is of
// `text_of`, which is the table itself once written, and an older table's text is where
// rows that did not change are copied from.
struct AssembledTable {
  bool current = false;
  TableFor made_for;
  std::unordered_set<std::int64_t> queries;
  std::unordered_set<std::int64_t> top_apps;  // with or without an app row
  std::shared_ptr<const KeywordTable> table;
  std::shared_ptr<const KeywordTable> text_of;
  std::shared_ptr<KeywordTableText> text;  // handed out read-only
  // The text before, whose buffers the next text takes once no answer holds it: a fresh
  // buffer of the table's size costs a page fault a page each time it is written.
  std::shared_ptr<KeywordTableText> spare;

  void keep(KeywordTable made, const TableFor& made_for_now) {
    queries.clear();
    top_apps.clear();
    for (const KeywordRow& row : made.rows) {
      queries.insert(row.query_id);
      top_apps.insert(row.top.begin(), row.top.end());
    }
    table = std::make_shared<const KeywordTable>(std::move(made));
    made_for = made_for_now;
    current = true;
  }

  // The text of the table, written now when it was not yet.
  std::shared_ptr<const KeywordTableText> written() {
    if (!text || text_of != table) {
      KeywordTableText buffers;
      // Answers take their texts only under the cache's lock, so a spare that none holds
      // now stays so.
      if (spare && spare.use_count() == 1) buffers = std::move(*spare);
      auto next = std::make_shared<KeywordTableText>(
          keyword_table_text_reusing(*table, text_of.get(), text.get(), std::move(buffers)));
      spare = std::move(text);
      text = std::move(next);
      text_of = table;
    }
    return text;
  }
};

using RowsKey = std::tuple<std::int64_t, std::optional<std::string>, core::Platform>;

// The query parts and apps kept in this process between reads, made current at each read
// from the keys of the rows written since.
struct KeywordTableCache {
  std::mutex mutex;
  // Other readers wait until the keys are tracked: a write in between would go unseen.
  std::once_flag tracking;
  std::optional<std::uint64_t> outside;  // Db::outside_generation when kept
  std::uint64_t commit = 0;              // Db::commits when last made current
  // By product app, its watched day and the window's first day.
  std::map<std::tuple<std::optional<std::int64_t>, std::int64_t, std::int64_t>, QueryParts> parts;
  AppRows apps;
  CheckingFlags checking;
  std::optional<std::uint64_t> reach_generation;
  ReachReadings reach;
  // By product, country and platform, while the generation of kRowTables stays the same.
  std::optional<std::uint64_t> rows_generation;
  std::map<RowsKey, ProductRows> rows;
  // By product, country and platform.
  std::map<RowsKey, AssembledTable> assembled;

  void drop_assembled() {
    for (auto& [key, kept] : assembled) kept.current = false;
  }
  // Those whose queries or top apps (as `ids` names) are among the changed keys.
  void drop_assembled_with(const std::unordered_set<std::int64_t>& changed,
                           std::unordered_set<std::int64_t> AssembledTable::*ids) {
    if (changed.empty()) return;
    for (auto& [key, kept] : assembled) {
      if (!kept.current) continue;
      for (std::int64_t id : changed) {
        if ((kept.*ids).contains(id)) {
          kept.current = false;
          break;
        }
      }
    }
  }

  // Whether the writes since a read's `commit`, taken with the counters given, changed
  // nothing kept: the key logs reach to the last commit, so none of them may have moved.
  bool unchanged_since(const Db& db, std::uint64_t outside_then, std::uint64_t commit_then,
                       std::uint64_t reach_then, std::uint64_t rows_then) const {
    if (outside != outside_then || reach_generation != reach_then || rows_generation != rows_then) {
      return false;
    }
    std::unordered_set<std::int64_t> changed;
    for (std::string_view table : kQueryTables) db.changed_keys(table, commit_then, changed);
    db.changed_keys(kJobsKey.first, commit_then, changed);
    db.changed_keys(kAppsKey.first, commit_then, changed);
    return changed.empty();
  }

  // Drops what writes since the last read changed, or everything after what no counter
  // vouches for.
  void catch_up(const Db& db, std::uint64_t outside_now, std::uint64_t commit_now,
                std::uint64_t reach_now, std::uint64_t rows_now) {
    if (rows_generation != rows_now) {
      rows.clear();
      drop_assembled();
      rows_generation = rows_now;
    }
    if (reach_generation != reach_now) {
      reach.clear();
      reach_generation = reach_now;
    }
    if (outside != outside_now) {
      parts.clear();
      apps.clear();
      checking.clear();
      drop_assembled();
      outside = outside_now;
    } else {
      std::unordered_set<std::int64_t> changed;
      for (std::string_view table : kQueryTables) db.changed_keys(table, commit, changed);
      for (auto& [key, kept] : parts) {
        for (std::int64_t id : changed) kept.erase(id);
      }
      db.changed_keys(kJobsKey.first, commit, changed);
      for (std::int64_t id : changed) checking.erase(id);
      drop_assembled_with(changed, &AssembledTable::queries);
      changed.clear();
      db.changed_keys(kAppsKey.first, commit, changed);
      for (std::int64_t id : changed) apps.erase(id);
      drop_assembled_with(changed, &AssembledTable::top_apps);
    }
    commit = commit_now;
  }
};

// The product rows on a reader inside a read transaction, with the reach readings taken
// from, and added to, the ones given.
DbResult<ProductRows> read_product_rows(Connection& conn, std::int64_t product_id,
                                        std::optional<std::string_view> country,
                                        core::Platform platform, ReachReadings& readings) {
  const std::string_view platform_name = core::platform_text(platform);
  ProductRows product;
  QUORVIX_TRY_LET(tags, product_tags_in(conn, product_id));
  product.tags = std::move(tags);
  QUORVIX_TRY_LET(keyword_tags, read_keyword_tags(conn, product_id));
  QUORVIX_TRY_LET(covered, read_coverage(conn));

  QUORVIX_TRY_LET(rows, conn.prepare(rows_sql()));
  QUORVIX_TRY(rows.bind_all(product_id, country, platform_name));
  QUORVIX_TRY_LET(reach, conn.prepare(kReach));

  QUORVIX_TRY(each_row(rows, [&](Statement& st) -> DbResult<void> {
    QUORVIX_TRY_LET(
        cells,
        (st.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string, std::string,
                std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                std::optional<std::string>, std::optional<std::string>, std::string>()));
    auto& [tracked_id, query_id, keyword_id, text, row_country, note, added_by, popularity,
           failed_at, reason, translation, norm] = cells;

    KeywordRow row;
    row.id = tracked_id;
    row.query_id = query_id;
    row.keyword_id = keyword_id;
    row.text = std::move(text);
    row.platform = platform;
    row.note = std::move(note);
    row.translation = std::move(translation);
    row.added_by = std::move(added_by);
    // Kept here until the query's part is known.
    if (failed_at) {
      row.failure = std::move(reason);
      row.checked_at = failed_at;
    }
    std::string reach_key = fmt::format("{}{}{}", row_country, '\0', norm);
    auto reading = readings.find(reach_key);
    if (reading == readings.end()) {
      QUORVIX_TRY_LET(suggested, read_suggested(reach, row_country, norm));
      reading = readings.emplace(std::move(reach_key), suggested).first;
    }
    row.suggested = reading->second;
    if (auto it = keyword_tags.find(keyword_id); it != keyword_tags.end()) row.tags = it->second;
    row.popularity = popularity_of(popularity, covered, row_country);
    row.country = std::move(row_country);
    product.rows.push_back(std::move(row));
    return {};
  }));
  // Sorted here rather than in SQL, where the sort would copy every row's top list.
  std::ranges::sort(product.rows, {}, &KeywordRow::id);
  return product;
}

// Reads the "checking" flags of the queries into `checking`.
DbResult<void> read_checking(Connection& conn, const std::vector<std::int64_t>& query_ids,
                             CheckingFlags& checking) {
  if (query_ids.empty()) return {};
  for (std::int64_t id : query_ids) checking[id] = false;
  QUORVIX_TRY_LET(st, conn.prepare(kChecking));
  QUORVIX_TRY(st.bind(1, fmt::format("[{}]", fmt::join(query_ids, ","))));
  return each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_TRY_LET(id, row.get<std::int64_t>(0));
    checking[id] = true;
    return {};
  });
}

// The table on a reader inside a read transaction, from the product rows and with the query
// parts and apps taken from, and added to, the ones given.
DbResult<KeywordTable> read_table(Connection& conn, ProductRows product, std::int64_t now,
                                  std::optional<std::int64_t> app, std::int64_t since,
                                  QueryParts& parts, CheckingFlags& checking, AppRows& known_apps) {
  TableState state;
  state.app = app;
  state.since = since;
  state.from = day_of(now) - (kTrendDays - 1);

  KeywordTable table;
  table.tags = std::move(product.tags);
  table.rows = std::move(product.rows);
  std::vector<std::int64_t> missing;
  for (const KeywordRow& row : table.rows) {
    if (!parts.contains(row.query_id)) missing.push_back(row.query_id);
  }
  QUORVIX_TRY(read_parts(conn, state, missing, parts));
  missing.clear();
  for (const KeywordRow& row : table.rows) {
    if (!checking.contains(row.query_id)) missing.push_back(row.query_id);
  }
  QUORVIX_TRY(read_checking(conn, missing, checking));

  std::vector<std::int64_t> top_apps;
  for (KeywordRow& row : table.rows) {
    const QueryPart& part = parts.at(row.query_id);
    const std::optional<std::int64_t> failed_at = std::exchange(row.checked_at, part.at);
    if (row.failure && part.at && *failed_at < *part.at) row.failure.reset();
    row.total = part.total;
    row.source = part.source;
    row.change = part.change;
    if (row.failure) {
      row.rank = RankState::failed(
          part.rank.kind == RankState::Kind::Ranked ? std::optional(part.rank.rank) : std::nullopt);
    } else {
      row.rank = part.rank;
    }
    row.checking = checking.at(row.query_id);
    row.top = part.top;
    top_apps.insert(top_apps.end(), part.top.begin(), part.top.end());
    row.difficulty = part.difficulty;
    row.trend = part.trend;
  }

  QUORVIX_TRY(read_top_apps(conn, std::move(top_apps), known_apps, table.apps));
  return table;
}

// The product's app and the day it has been watched since.
DbResult<std::pair<std::optional<std::int64_t>, std::int64_t>> product_app(
    Connection& conn, std::int64_t product_id) {
  QUORVIX_TRY_LET(app, product_ios_app(conn, product_id));
  QUORVIX_TRY_LET(since, watched_since(conn, app));
  return std::pair(app, since);
}

// The table read wholly from the file, keeping nothing.
DbResult<KeywordTable> read_unkept(
    Connection& conn, std::int64_t product_id, std::optional<std::string_view> country,
    core::Platform platform, std::int64_t now,
    const std::pair<std::optional<std::int64_t>, std::int64_t>& app) {
  QueryParts parts;
  CheckingFlags checking;
  AppRows apps;
  ReachReadings readings;
  QUORVIX_TRY_LET(product, read_product_rows(conn, product_id, country, platform, readings));
  return read_table(conn, std::move(product), now, app.first, app.second, parts, checking, apps);
}

}  // namespace

void to_json(nlohmann::json& j, const Difficulty& difficulty) {
  j = {{"value", difficulty.value},
       {"fromRatings", difficulty.from_ratings},
       {"fromNames", difficulty.from_names}};
}

void to_json(nlohmann::json& j, const Suggested& suggested) {
  j = {{"letters", optional_json(suggested.letters)},
       {"place", optional_json(suggested.place)},
       {"before", optional_json(suggested.before)},
       {"day", suggested.day}};
}

void to_json(nlohmann::json& j, const KeywordRow& row) {
  j = {{"id", row.id},
       {"queryId", row.query_id},
       {"keywordId", row.keyword_id},
       {"text", row.text},
       {"country", row.country},
       {"platform", core::platform_text(row.platform)},
       {"note", row.note},
       {"translation", optional_json(row.translation)},
       {"tags", row.tags},
       {"addedBy", row.added_by},
       {"popularity", row.popularity},
       {"difficulty", optional_json(row.difficulty)},
       {"rank", row.rank},
       {"change", optional_json(row.change)},
       {"total", optional_json(row.total)},
       {"checkedAt", optional_json(row.checked_at)},
       {"source", optional_json(row.source)},
       {"trend", day_slots_json(row.trend)},
       {"top", row.top},
       {"checking", row.checking},
       {"failure", optional_json(row.failure)},
       {"suggested", optional_json(row.suggested)}};
}

void to_json(nlohmann::json& j, const KeywordTable& table) {
  nlohmann::json apps = nlohmann::json::object();
  for (const auto& [id, app] : table.apps) apps[fmt::format("{}", id)] = app;
  nlohmann::json tags = nlohmann::json::array();
  for (const Tag& tag : table.tags) tags.push_back(nlohmann::json(nlohmann::ordered_json(tag)));
  j = {{"rows", table.rows}, {"apps", std::move(apps)}, {"tags", std::move(tags)}};
}

namespace {

// The kept table (and with `with_text` its text) of the product, country and platform.
struct KeptRead {
  std::shared_ptr<const KeywordTable> table;
  std::shared_ptr<const KeywordTableText> text;
};

DbResult<KeptRead> kept_read(Db& db, std::int64_t product_id,
                             std::optional<std::string_view> country, core::Platform platform,
                             std::int64_t now, bool with_text) {
  KeywordTableCache& cache = db.attachment<KeywordTableCache>();
  std::call_once(cache.tracking, [&] {
    for (std::string_view table : kQueryTables) db.track_keys(table, 0);
    for (const auto& [table, column] : {kJobsKey, kAppsKey}) db.track_keys(table, column);
  });
  auto guard = db.read_connection();
  Connection& conn = *guard;
  std::uint64_t outside = 0;
  std::uint64_t commit = 0;
  std::uint64_t reach = 0;
  std::uint64_t rows = 0;
  QUORVIX_TRY_LET(read, db.begin_counted_read(guard, [&] {
    outside = db.outside_generation();
    commit = db.commits();
    reach = db.generation(kReachTables);
    rows = db.generation(kRowTables);
  }));
  QUORVIX_TRY_LET(app, product_app(conn, product_id));
  auto unkept = [&]() -> DbResult<KeptRead> {
    QUORVIX_TRY_LET(table, read_unkept(conn, product_id, country, platform, now, app));
    KeptRead out{std::make_shared<const KeywordTable>(std::move(table)), nullptr};
    if (with_text) {
      out.text = std::make_shared<const KeywordTableText>(keyword_table_text_reusing(*out.table));
    }
    return out;
  };
  if (!read.current) return unkept();

  std::unique_lock lock(cache.mutex);
  // A read that began before the kept state would find parts of writes it cannot see,
  // unless the writes in between changed nothing the table shows (other callers' settings,
  // say): then the kept state is what it sees.
  if (commit < cache.commit) {
    if (!cache.unchanged_since(db, outside, commit, reach, rows)) {
      lock.unlock();
      return unkept();
    }
  } else if (cache.outside && outside < *cache.outside) {
    lock.unlock();
    return unkept();
  } else {
    cache.catch_up(db, outside, commit, reach, rows);
  }
  const std::int64_t from = day_of(now) - (kTrendDays - 1);
  // Parts of other windows are of another day, or of a clock that went back.
  std::erase_if(cache.parts, [&](const auto& kept) { return std::get<2>(kept.first) != from; });
  const TableFor made_for{app.first, app.second, from};
  const RowsKey rows_key(product_id, country ? std::optional<std::string>(*country) : std::nullopt,
                         platform);
  AssembledTable& assembled = cache.assembled[rows_key];
  if (!assembled.current || assembled.made_for != made_for) {
    QueryParts& parts = cache.parts[made_for];
    auto table = [&]() -> DbResult<KeywordTable> {
      auto kept_rows = cache.rows.find(rows_key);
      if (kept_rows == cache.rows.end()) {
        QUORVIX_TRY_LET(product,
                        read_product_rows(conn, product_id, country, platform, cache.reach));
        kept_rows = cache.rows.emplace(rows_key, std::move(product)).first;
      }
      return read_table(conn, kept_rows->second, now, app.first, app.second, parts, cache.checking,
                        cache.apps);
    }();
    // A read that failed half-way may have kept parts of its own making: keep nothing.
    if (!table) {
      cache.outside.reset();
      cache.reach_generation.reset();
      cache.rows_generation.reset();
      cache.drop_assembled();
      return std::unexpected(std::move(table.error()));
    }
    assembled.keep(std::move(*table), made_for);
  }
  KeptRead out{assembled.table, nullptr};
  if (with_text) out.text = assembled.written();
  return out;
}

}  // namespace

DbResult<std::shared_ptr<const KeywordTable>> shared_keyword_table(
    Db& db, std::int64_t product_id, std::optional<std::string_view> country,
    core::Platform platform, std::int64_t now) {
  QUORVIX_TRY_LET(read, kept_read(db, product_id, country, platform, now, false));
  return std::move(read.table);
}

DbResult<std::shared_ptr<const std::string>> keyword_table_answer(
    Db& db, std::int64_t product_id, std::optional<std::string_view> country,
    core::Platform platform, std::int64_t now) {
  QUORVIX_TRY_LET(read, kept_read(db, product_id, country, platform, now, true));
  // Shares the kept text's ownership: the text lives while any answer holds it.
  return std::shared_ptr<const std::string>(read.text, &read.text->text);
}

DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product_id,
                                     std::optional<std::string_view> country,
                                     core::Platform platform, std::int64_t now) {
  QUORVIX_TRY_LET(table, shared_keyword_table(db, product_id, country, platform, now));
  return *table;
}

DbResult<KeywordTable> keyword_table_uncached(Db& db, std::int64_t product_id,
                                              std::optional<std::string_view> country,
                                              core::Platform platform, std::int64_t now) {
  auto guard = db.read_connection();
  Connection& conn = *guard;
  auto snapshot = ReadSnapshot::begin(conn);
  QUORVIX_TRY(snapshot);
  QUORVIX_TRY_LET(app, product_app(conn, product_id));
  return read_unkept(conn, product_id, country, platform, now, app);
}

}  // namespace quorvix::db
