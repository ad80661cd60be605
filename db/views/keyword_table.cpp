#include "db/views/keyword_table.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/library/products.h"
#include "db/observations/reach_rows.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kTrendDays = 30;
constexpr std::size_t kRowTop = 5;

// The product's tracked keywords: ?1 product, ?2 country or NULL, ?3 platform.
constexpr std::string_view kFilter =
    "t.product_id=?1 AND (?2 IS NULL OR q.country=?2) AND q.platform=?3";

// The query ids of the filter, for the two set-wise statements below: driving them from the
// list of ids keeps the tracked and queries rows out of their inner loops, which run once
// per check or rank.
const std::string& filter_ids_sql() {
  static const std::string sql = fmt::format(
      "SELECT t.query_id FROM tracked t JOIN queries q ON q.id=t.query_id WHERE {}", kFilter);
  return sql;
}

const std::string& checks_sql() {
  static const std::string sql = fmt::format(
      "SELECT c.query_id,c.day FROM checks c WHERE c.query_id IN ({}) AND c.day>=?4 ORDER BY "
      "c.query_id,c.day",
      filter_ids_sql());
  return sql;
}

const std::string& ranks_sql() {
  static const std::string sql = fmt::format(
      "SELECT r.query_id,r.day,r.rank FROM ranks r WHERE r.query_id IN ({}) AND r.app_id=?5 AND "
      "r.day>=?4",
      filter_ids_sql());
  return sql;
}

const std::string& rows_sql() {
  static const std::string sql = fmt::format(
      "SELECT t.id,q.id,k.id,k.text,q.country,t.note,t.added_by,l.at,l.source,l.total,l.top,"
      "l.difficulty,l.from_ratings,l.from_names,p.value,f.at,f.reason,EXISTS(SELECT 1 FROM jobs "
      "j WHERE j.query_id=q.id),(SELECT text FROM translations x WHERE x.keyword_id=k.id AND "
      "x.lang='en'),k.norm\n"
      "             FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
      "k.id=q.keyword_id LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN popularity p ON "
      "p.country=q.country AND p.norm=k.norm LEFT JOIN failures f ON f.query_id=q.id WHERE {}",
      kFilter);
  return sql;
}

// The apps of a JSON array of ids, in one statement rather than one lookup per app.
const std::string& apps_sql() {
  static const std::string sql =
      fmt::format("SELECT {} FROM json_each(?1) j JOIN apps a ON a.id=j.value", kAppColumns);
  return sql;
}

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
  QUORVIX_DB_TRY(st.bind_all(query_id, *state.app, day));
  auto has_row = st.step();
  if (!has_row) return std::unexpected(std::move(has_row.error()));
  if (!*has_row) return std::nullopt;
  auto rank = st.get<std::int64_t>(0);
  if (!rank) return std::unexpected(std::move(rank.error()));
  return std::optional(to_u32(*rank));
}

DbResult<RankState> rank_state_on(TableState& state, std::int64_t query_id, std::int64_t day,
                                  std::int64_t total) {
  auto place = place_on(state, query_id, day);
  if (!place) return std::unexpected(std::move(place.error()));
  const std::uint32_t n = to_u32(total);
  if (*place) return RankState::ranked(**place, n);
  return day < state.since ? RankState::never_checked() : RankState::not_in_results(n);
}

// Reads the per-query windows: check days (step one) and the app's ranks in them.
DbResult<void> read_windows(Connection& conn, TableState& state, std::int64_t product_id,
                            std::optional<std::string_view> country, std::string_view platform) {
  auto checks = conn.prepare(checks_sql());
  if (!checks) return std::unexpected(std::move(checks.error()));
  QUORVIX_DB_TRY(checks->bind_all(product_id, country, platform, state.from));
  std::int64_t current_id = 0;
  Window* current = nullptr;
  QUORVIX_DB_TRY(each_row(*checks, [&](Statement& st) -> DbResult<void> {
    auto row = st.row<std::int64_t, std::int64_t>();
    if (!row) return std::unexpected(std::move(row.error()));
    auto [query_id, day] = *row;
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

  auto ranks = conn.prepare(ranks_sql());
  if (!ranks) return std::unexpected(std::move(ranks.error()));
  QUORVIX_DB_TRY(ranks->bind_all(product_id, country, platform, state.from, *state.app));
  current = nullptr;
  return each_row(*ranks, [&](Statement& st) -> DbResult<void> {
    auto row = st.row<std::int64_t, std::int64_t, std::int64_t>();
    if (!row) return std::unexpected(std::move(row.error()));
    auto [query_id, day, rank] = *row;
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
  QUORVIX_DB_TRY_LET(st, conn.prepare(kKeywordTags));
  QUORVIX_DB_TRY(st.bind(1, product_id));
  QUORVIX_DB_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_DB_TRY_LET(ids, (row.row<std::int64_t, std::int64_t>()));
    keyword_tags[std::get<0>(ids)].push_back(std::get<1>(ids));
    return {};
  }));
  return keyword_tags;
}

// Whether the popularity import covers each country it has seen.
DbResult<std::unordered_map<std::string, bool>> read_coverage(Connection& conn) {
  std::unordered_map<std::string, bool> covered;
  QUORVIX_DB_TRY_LET(st, conn.prepare(kCoverage));
  QUORVIX_DB_TRY(each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_DB_TRY_LET(cells, (row.row<std::string, bool>()));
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
  QUORVIX_DB_TRY_LET(previous, place_on(state, query_id, *window->second.previous));
  if (!previous || now_state.kind != RankState::Kind::Ranked) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::int64_t>(*previous) -
                                   static_cast<std::int64_t>(now_state.rank));
}

// How early the App Store suggests the keyword, from its two newest reach records.
DbResult<std::optional<Suggested>> read_suggested(Statement& reach, const std::string& country,
                                                  const std::string& norm) {
  reach.reset();
  QUORVIX_DB_TRY(reach.bind_all(country, norm));
  QUORVIX_DB_TRY_LET(newest, next_reach_row(reach));
  if (!newest) return std::nullopt;
  QUORVIX_DB_TRY_LET(second, next_reach_row(reach));
  return Suggested{newest->letters, newest->place, second ? second->letters : std::nullopt,
                   newest->day};
}

// The apps of the rows' top lists that have a row, read in one statement.
DbResult<void> read_top_apps(Connection& conn, std::vector<std::int64_t> ids,
                             std::map<std::int64_t, App>& apps) {
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return {};
  QUORVIX_DB_TRY_LET(st, conn.prepare(apps_sql()));
  QUORVIX_DB_TRY(st.bind(1, fmt::format("[{}]", fmt::join(ids, ","))));
  return each_row(st, [&](Statement& row) -> DbResult<void> {
    QUORVIX_DB_TRY_LET(found, read_app(row, 0));
    // The ids come in ascending order, so each one goes at the end of the map.
    const std::int64_t id = found.id;
    apps.emplace_hint(apps.end(), id, std::move(found));
    return {};
  });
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

DbResult<KeywordTable> keyword_table(Db& db, std::int64_t product_id,
                                     std::optional<std::string_view> country,
                                     core::Platform platform, std::int64_t now) {
  auto guard = db.read_connection();
  Connection& conn = *guard;
  auto snapshot = ReadSnapshot::begin(conn);
  QUORVIX_DB_TRY(snapshot);
  const std::string_view platform_name = core::platform_text(platform);

  TableState state;
  QUORVIX_DB_TRY_LET(app, product_ios_app(conn, product_id));
  state.app = app;
  QUORVIX_DB_TRY_LET(since, watched_since(conn, state.app));
  state.since = since;
  state.from = day_of(now) - (kTrendDays - 1);
  QUORVIX_DB_TRY(read_windows(conn, state, product_id, country, platform_name));

  KeywordTable table;
  QUORVIX_DB_TRY_LET(tags, product_tags_in(conn, product_id));
  table.tags = std::move(tags);
  QUORVIX_DB_TRY_LET(keyword_tags, read_keyword_tags(conn, product_id));
  QUORVIX_DB_TRY_LET(covered, read_coverage(conn));

  QUORVIX_DB_TRY_LET(rows, conn.prepare(rows_sql()));
  QUORVIX_DB_TRY(rows.bind_all(product_id, country, platform_name));
  QUORVIX_DB_TRY_LET(rank_on, conn.prepare(kRankOn));
  state.rank_on = &rank_on;
  QUORVIX_DB_TRY_LET(reach, conn.prepare(kReach));

  std::vector<std::int64_t> top_apps;
  QUORVIX_DB_TRY(each_row(rows, [&](Statement& st) -> DbResult<void> {
    QUORVIX_DB_TRY_LET(
        cells,
        (st.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string, std::string,
                std::string, std::optional<std::int64_t>, std::optional<std::string>,
                std::optional<std::int64_t>, std::optional<std::string>,
                std::optional<std::int64_t>, std::optional<double>, std::optional<double>,
                std::optional<std::int64_t>, std::optional<std::int64_t>,
                std::optional<std::string>, bool, std::optional<std::string>, std::string>()));
    auto& [tracked_id, query_id, keyword_id, text, row_country, note, added_by, at, source, total,
           top, difficulty, from_ratings, from_names, popularity, failed_at, reason, checking,
           translation, norm] = cells;

    KeywordRow row;
    row.id = tracked_id;
    row.query_id = query_id;
    row.keyword_id = keyword_id;
    row.text = std::move(text);
    row.platform = platform;
    row.note = std::move(note);
    row.translation = std::move(translation);
    row.added_by = std::move(added_by);
    row.total = total;
    row.checked_at = at;
    row.source = std::move(source);
    row.checking = checking;
    if (failed_at && (!at || *failed_at >= *at)) row.failure = std::move(reason);

    RankState now_state;
    if (at && total && state.app) {
      QUORVIX_DB_TRY_LET(on, rank_state_on(state, query_id, day_of(*at), *total));
      now_state = on;
    }
    auto window = state.windows.find(query_id);
    QUORVIX_DB_TRY_LET(change, change_since_previous(state, query_id, now_state));
    row.change = change;
    if (row.failure) {
      row.rank = RankState::failed(
          now_state.kind == RankState::Kind::Ranked ? std::optional(now_state.rank) : std::nullopt);
    } else {
      row.rank = now_state;
    }

    if (top) {
      QUORVIX_DB_TRY_LET(entries, read_top_list(*top, kRowTop));
      for (const TopEntry& entry : entries) {
        row.top.push_back(entry.app_id);
        top_apps.push_back(entry.app_id);
      }
    }
    if (difficulty && from_ratings && from_names) {
      row.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};
    }
    QUORVIX_DB_TRY_LET(suggested, read_suggested(reach, row_country, norm));
    row.suggested = suggested;
    if (auto it = keyword_tags.find(keyword_id); it != keyword_tags.end()) row.tags = it->second;
    row.popularity = popularity_of(popularity, covered, row_country);
    if (state.app && window != state.windows.end()) row.trend = std::move(window->second.slots);
    row.country = std::move(row_country);
    table.rows.push_back(std::move(row));
    return {};
  }));

  // Sorted here rather than in SQL, where the sort would copy every row's top list.
  std::ranges::sort(table.rows, {}, &KeywordRow::id);
  QUORVIX_DB_TRY(read_top_apps(conn, std::move(top_apps), table.apps));
  return table;
}

}  // namespace quorvix::db
