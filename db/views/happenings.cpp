/*
 * Gathers what changed around a product over a number of days and turns it into short dated lines.
 * happenings collects the competitors' page changes, the app's own releases, the chart and rating
 * lines and the keyword moves in that order, then sorts by day and cuts the list.
 * rival_page_changes and keyword_moves also answer on their own; they work out the period from
 * days and now again, so a caller has to give them the same two values. keyword_moves keeps recent
 * answers in a KeptMoves reached through the Db, and its mutex has to be held to touch them.
 */
#include "db/views/happenings.h"
#include "core/try.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/countries.h"
#include "core/short_name.h"
#include "core/unicode.h"
#include "db/json.h"
#include "db/leb128.h"
#include "db/library/pages.h"
#include "db/observations/charts.h"
#include "db/views/keyword_history.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kKeywordLineDays = 30;
constexpr std::int64_t kOwnChangesRead = 30;

const std::string& rival_changes_sql() {
  // A competitor matches by either store's app. Grouping by competitor, field and new value folds
  // a change recorded more than once into one row, and the limit counts the rows after that.
  static const std::string sql = fmt::format(
      "SELECT r.product_id,r.id,pc.what,pc.after,pc.before,pc.day,{} FROM page_changes pc "
      "JOIN rivals r ON r.ios_app=pc.app_id OR r.play_app=pc.app_id "
      "JOIN apps a ON a.id=pc.app_id JOIN products p ON p.id=r.product_id "
      "WHERE (?1 IS NULL OR r.product_id=?1) AND p.paused=0 AND pc.day>=?2 "
      "GROUP BY r.id,pc.what,pc.after ORDER BY pc.day DESC,pc.id DESC LIMIT {}",
      kAppColumns, kMaxRivalChanges);
  return sql;
}

// n: the query's newest check; b: its newest check on or before the earlier bound, else its
// oldest. Ordered by tracked keyword so that the lines of one day come in a stable order.
constexpr std::string_view kKeywordMoves =
    "SELECT t.id,t.product_id,q.id,k.text,q.country,q.platform,p.ios_app,w.since,"
    "n.day,n.total,b.day,b.total,\n"
    "(SELECT rank FROM ranks r WHERE r.query_id=q.id AND r.app_id=p.ios_app AND r.day=n.day),"
    "(SELECT rank FROM ranks r WHERE r.query_id=q.id AND r.app_id=p.ios_app AND r.day=b.day),\n"
    "(SELECT key FROM apps WHERE id=p.ios_app) "
    "FROM tracked t JOIN products p ON p.id=t.product_id JOIN watched w ON w.app_id=p.ios_app "
    "JOIN queries q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id "
    "JOIN checks n ON n.query_id=q.id AND n.day=(SELECT max(day) FROM checks WHERE "
    "query_id=q.id) "
    "JOIN checks b ON b.query_id=q.id AND b.day=coalesce((SELECT max(day) FROM checks WHERE "
    "query_id=q.id AND day<=?2),(SELECT min(day) FROM checks WHERE query_id=q.id)) "
    "WHERE (?1 IS NULL OR t.product_id=?1) AND p.paused=0 AND b.day<n.day ORDER BY t.id";

// Starts at the oldest row instead of the bound, because an empty list refers back to an earlier
// row.
constexpr std::string_view kResultLists =
    "SELECT at,total,apps FROM result_lists WHERE query_id=?1 ORDER BY at";

// Days without an average are left out, so the first and the last row can always be compared.
constexpr std::string_view kRatingAverages =
    "SELECT day,average FROM ratings WHERE app_id=?1 AND country=?2 AND day>=?3 AND average IS "
    "NOT NULL ORDER BY day";

struct ChartKind {
  std::string_view kind;
  std::string_view label;
};
constexpr std::array kChartKinds = {
    ChartKind{"free", "top free"},
    ChartKind{"grossing", "top grossing"},
    ChartKind{"paid", "top paid"},
};

// An App Store key as its number: decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> store_number(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty() || key.front() < '0' || key.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const char* end = key.data() + key.size();
  auto [stop, ec] = std::from_chars(key.data(), end, value);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string brand(std::string_view name) { return core::short_name(name).name; }

// The text with its first character in lower case.
std::string lower_first(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = core::next_code_point(text, pos);
  std::string out;
  // u_tolower maps one code point to one code point without a locale, and pos marks where the rest
  // begins, so a first character of several bytes such as "É" is replaced whole.
  core::append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(first))));
  out.append(text.substr(pos));
  return out;
}

// Drops a leading "Version ", also a repeated one, because the caller writes its own "released":
// "Version 2.1" becomes "2.1".
std::string_view without_version_words(std::string_view text) {
  while (text.starts_with("Version ")) text.remove_prefix(8);
  return text;
}

RankState standing(std::optional<std::uint32_t> rank, std::uint32_t total, std::int64_t day,
                   std::int64_t since) {
  if (rank) return RankState::ranked(*rank, total);
  // A check older than the watch says nothing about absence. With since at 100, an unranked day 99
  // is never checked and day 100 is not in the results; a rank counts on any day.
  if (day < since) return RankState::never_checked();
  return RankState::not_in_results(total);
}

// The app's last place in the query's stored answers from the bound on, with that answer's
// total. An empty list stands for the one before it.
DbResult<std::optional<RankState>> place_in_result_lists(Connection& conn, std::int64_t query_id,
                                                         std::uint64_t store_id,
                                                         std::int64_t bound_at) {
  QUORVIX_TRY_LET(st, conn.prepare(kResultLists));
  QUORVIX_TRY(st.bind(1, query_id));
  std::vector<std::uint64_t> current;
  std::optional<RankState> found;
  while (true) {
    QUORVIX_TRY_LET(more, st.step());
    if (!more) return found;
    // This has to come before the test of the bound: an empty list inside the period may stand for
    // one stored before it.
    if (auto apps = st.get<Blob>(2); apps && !apps->empty()) {
      QUORVIX_TRY_LET(ids, read_id_list(*apps));
      current = std::move(ids);
    }
    QUORVIX_TRY_LET(at, st.get<std::int64_t>(0));
    if (at < bound_at) continue;
    auto hit = std::ranges::find(current, store_id);
    // found keeps its value when a later answer lacks the app, so the result is the last place
    // seen, not the place in the newest answer.
    if (hit == current.end()) continue;
    QUORVIX_TRY_LET(total, st.get<std::uint32_t>(1));
    found = RankState::ranked(static_cast<std::uint32_t>(hit - current.begin()) + 1, total);
  }
}

bool rank_changed(const RankState& before, const RankState& now) {
  using K = RankState::Kind;
  // From a rank, another rank or the loss of it counts; from outside the results only a new rank
  // does. An earlier state that is failed or never checked is no ground for a change.
  if (before.kind == K::Ranked) return now.kind != K::Ranked || now.rank != before.rank;
  if (before.kind == K::NotInResults) return now.kind == K::Ranked;
  return false;
}

// The phrase for a keyword that crossed the top-10 line or left the results.
std::optional<std::string_view> keyword_phrase(const KeywordMove& move) {
  using K = RankState::Kind;
  const RankState& b = move.before;
  const RankState& n = move.now;
  // From 12 to 8 enters and from 8 to 12 leaves, but 8 to 5 gets no phrase. An earlier state of
  // never checked does not count as entering, since the app may have been there already.
  if (n.kind == K::Ranked && n.rank <= 10) {
    if (b.kind == K::NotInResults || (b.kind == K::Ranked && b.rank > 10)) {
      return "entered the top 10";
    }
  }
  if (b.kind == K::Ranked && b.rank <= 10 && n.kind == K::Ranked && n.rank > 10) {
    return "left the top 10";
  }
  if (b.kind == K::Ranked && n.kind == K::NotInResults) return "left the results";
  return std::nullopt;
}

// The line for a chart whose first and last checked places in the period are `a` and `z`.
std::optional<std::string> chart_sentence(std::int64_t a, std::int64_t z, std::string_view label,
                                          std::string_view country) {
  // 0 is a check that did not find the app in the chart. Smaller is better, so a - z is the climb:
  // 25 to 20 gives "Up 5 places", while 20 to 18 is under the step of 3 and gives nothing.
  if (a == 0 && z > 0) return fmt::format("Into {} at {}, {}", label, z, country);
  if (a > 0 && z == 0) return fmt::format("Out of {}, {}", label, country);
  if (a > 0 && z > 0 && a - z >= 3) {
    return fmt::format("Up {} places in {}, {}", a - z, label, country);
  }
  if (a > 0 && z > 0 && z - a >= 3) {
    return fmt::format("Down {} places in {}, {}", z - a, label, country);
  }
  return std::nullopt;
}

DbResult<void> add_chart_and_rating_lines(Db& db, std::int64_t app_id,
                                          std::span<const std::string> countries,
                                          std::string_view category, std::int64_t first,
                                          std::int64_t today, Happenings& out) {
  return db.read([&](Connection& conn) -> DbResult<void> {
    for (const std::string& code : countries) {
      const core::Country* known = core::country(code);
      const std::string name = known != nullptr ? known->name : code;

      for (const ChartKind& chart : kChartKinds) {
        QUORVIX_TRY_LET(series,
                        chart_rank_series(conn, app_id, code, chart.kind, category, first, today));
        // series has one entry for each day from first on, empty where there is no check. Only the
        // two ends are compared, so a rise and fall between them goes untold.
        std::optional<std::size_t> first_check, last_check;
        for (std::size_t i = 0; i < series.size(); ++i) {
          if (!(series)[i]) continue;
          if (!first_check) first_check = i;
          last_check = i;
        }
        if (!first_check || *first_check == *last_check) continue;
        auto text =
            chart_sentence(*(series)[*first_check], *(series)[*last_check], chart.label, name);
        if (!text) continue;
        // The line is dated by the last check, not by today: index 6 with first at day 100 is day
        // 106.
        out.push_back({day_text(first + static_cast<std::int64_t>(*last_check)), "chart",
                       std::move(*text), std::nullopt, code});
      }

      QUORVIX_TRY_LET(st, conn.prepare(kRatingAverages));
      QUORVIX_TRY(st.bind_all(app_id, code, first));
      std::optional<std::string> first_average, last_average;
      std::int64_t last_day = 0;
      while (true) {
        QUORVIX_TRY_LET(more, st.step());
        if (!more) break;
        QUORVIX_TRY_LET(row, st.row<std::int64_t, double>());
        last_day = std::get<0>(row);
        // Averages are compared as they are printed. 4.512 and 4.514 both read "4.51", so no line
        // says that a number went to itself.
        last_average = fmt::format("{:.2f}", std::get<1>(row));
        if (!first_average) first_average = last_average;
      }
      if (first_average && *first_average != *last_average) {
        out.push_back(
            {day_text(last_day), "rating",
             fmt::format("Average in {} went from {} to {}", name, *first_average, *last_average),
             std::nullopt, code});
      }
    }
    return {};
  });
}

}  // namespace

std::string page_change_text(std::string_view what, const std::optional<std::string>& after) {
  const std::string_view value = after ? std::string_view(*after) : std::string_view();
  if (what == "name") return fmt::format("Name is now \u201c{}\u201d", value);
  if (what == "icon") return "New icon";
  if (what == "version") return fmt::format("Version {}", value);
  if (what == "subtitle") {
    if (value.empty()) return "Subtitle removed";
    return fmt::format("Subtitle is now \u201c{}\u201d", value);
  }
  if (what == "description") return "Description rewritten";
  if (what == "screenshots") {
    // A value that reads as a list is told by its length, such as "5 now"; any other is printed as
    // it stands.
    if (auto list = read_string_list(value)) {
      return fmt::format("Screenshots changed, {} now", list->size());
    }
    return fmt::format("Screenshots changed, {}", value);
  }
  return std::string(what);
}

DbResult<std::vector<RivalChange>> rival_page_changes(Db& db, std::optional<std::int64_t> product,
                                                      std::int64_t days, std::int64_t now) {
  QUORVIX_TRY(check_period_days(days));
  // The bound day itself counts: 7 days on day 100 start at day 93 and so cover eight calendar
  // days.
  const std::int64_t first = day_of(now) - days;
  return db.read([&](Connection& conn) -> DbResult<std::vector<RivalChange>> {
    QUORVIX_TRY_LET(st, conn.prepare(rival_changes_sql()));
    QUORVIX_TRY(st.bind_all(product, first));
    std::vector<RivalChange> out;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(
          row, st.row<std::int64_t, std::int64_t, std::string, std::optional<std::string>>());
      QUORVIX_TRY_LET(day, st.get<std::int64_t>(5));
      QUORVIX_TRY_LET(app, read_app(st, 6));
      auto& [product_id, rival_id, what, after] = row;
      std::string text = page_change_text(what, after);
      out.push_back({product_id, rival_id, std::move(what), std::move(text), day_text(day),
                     std::move(app), std::move(after)});
    }
  });
}

namespace {

// What keyword_moves reads: a write of any of them moves the generation the kept moves were
// read at.
constexpr std::array<std::string_view, 9> kMoveTables = {"tracked", "products", "watched",
                                                         "queries", "keywords", "checks",
                                                         "ranks",   "apps",     "result_lists"};

// The moves last read, by product, days, today and lines, while the tables stay the same:
// the overview and the AI tools ask again and again, and one read of thousands of keywords'
// checks costs far more than the copy.
struct KeptMoves {
  static constexpr std::size_t kMost = 16;
  std::mutex mutex;
  // Everything in moves was read at this generation; an entry of another one must not be mixed in.
  std::optional<std::uint64_t> generation;
  std::map<std::tuple<std::optional<std::int64_t>, std::int64_t, std::int64_t, bool>,
           std::vector<KeywordMove>>
      moves;
};

}  // namespace

DbResult<std::vector<KeywordMove>> keyword_moves(Db& db, std::optional<std::int64_t> product,
                                                 std::int64_t days, std::int64_t now, bool lines) {
  QUORVIX_TRY(check_period_days(days));
  const std::int64_t today = day_of(now);
  const std::int64_t bound = today - days;
  KeptMoves& kept = db.attachment<KeptMoves>();
  const auto kept_key = std::tuple(product, days, today, lines);
  Db::ReadGuard reader = db.read_connection();
  std::uint64_t generation = 0;
  // The generation is taken inside the callback so that it belongs to the state this reader sees.
  // Without counted.current the kept moves are neither used nor filled.
  QUORVIX_TRY_LET(counted,
                  db.begin_counted_read(reader, [&] { generation = db.generation(kMoveTables); }));
  if (counted.current) {
    std::lock_guard lock(kept.mutex);
    if (kept.generation == generation) {
      if (auto found = kept.moves.find(kept_key); found != kept.moves.end()) return found->second;
    }
  }
  auto read = [&](Connection& conn) -> DbResult<std::vector<KeywordMove>> {
    QUORVIX_TRY_LET(st, conn.prepare(kKeywordMoves));
    // With checks on days 90, 95 and 100, a bound of 96 compares day 100 with day 95; a bound of
    // 88 has no check before it and takes the oldest, day 90. A query with one check gives no row.
    QUORVIX_TRY(st.bind_all(product, bound));
    std::vector<KeywordMove> out;
    while (true) {
      QUORVIX_TRY_LET(more, st.step());
      if (!more) return out;
      QUORVIX_TRY_LET(
          row,
          st.row<std::int64_t, std::int64_t, std::int64_t, std::string, std::string, std::string,
                 std::int64_t, std::int64_t, std::int64_t, std::uint32_t, std::int64_t,
                 std::uint32_t, std::optional<std::uint32_t>, std::optional<std::uint32_t>>());
      auto& [tracked_id, product_id, query_id, text, country, platform, app_id, since, n_day,
             n_total, b_day, b_total, n_rank, b_rank] = row;
      // A key that does not read only skips the look into the stored answers.
      auto key = st.get<std::optional<std::string>>(14);

      KeywordMove move;
      move.now = standing(n_rank, n_total, n_day, since);
      move.before = standing(b_rank, b_total, b_day, since);

      // Neither check has a rank, so the stored answers are asked for a place since the bound. One
      // that is found replaces only the earlier state; the state now stays, so the move can read
      // as a fall out of the results.
      if (!n_rank && !b_rank) {
        const std::optional<std::uint64_t> number =
            key && *key ? store_number(**key) : std::nullopt;
        if (number) {
          QUORVIX_TRY_LET(found,
                          place_in_result_lists(conn, query_id, *number, bound * kSecondsPerDay));
          if (found) move.before = *found;
        }
      }
      if (move.before.kind == RankState::Kind::NeverChecked) continue;
      if (!rank_changed(move.before, move.now)) continue;

      move.tracked_id = tracked_id;
      move.product_id = product_id;
      move.query_id = query_id;
      move.text = std::move(text);
      move.country = std::move(country);
      move.platform = core::platform_from_text(platform).value_or(core::Platform::Iphone);
      if (lines) {
        // The line spans 30 days with today in it, from today - 29 on, whatever days is.
        QUORVIX_TRY_LET(line, check_and_rank_days(conn, query_id, app_id,
                                                  today - (kKeywordLineDays - 1), today));
        move.days = std::move(line);
      }
      if (move.before.kind == RankState::Kind::Ranked) move.rank_before = move.before.rank;
      if (move.now.kind == RankState::Kind::Ranked) move.rank_now = move.now.rank;
      move.both_ranked = move.rank_before && move.rank_now;
      if (move.both_ranked) {
        // Positive means up: 12 to 8 is 4, 8 to 12 is -4. The ranks are unsigned, so both are
        // widened to signed first, or the second would wrap.
        move.change = static_cast<std::int32_t>(static_cast<std::int64_t>(*move.rank_before) -
                                                static_cast<std::int64_t>(*move.rank_now));
      }
      out.push_back(std::move(move));
    }
  };
  QUORVIX_TRY_LET(moves, read(*reader));
  if (counted.current) {
    std::lock_guard lock(kept.mutex);
    // Another caller may have changed the generation since the first lock, so it is tested again.
    // An outdated or full map is emptied whole; with 16 kept, the next answer starts over as the
    // only one.
    if (kept.generation != generation || kept.moves.size() >= KeptMoves::kMost) {
      kept.moves.clear();
      kept.generation = generation;
    }
    kept.moves[kept_key] = moves;
  }
  return moves;
}

DbResult<Happenings> happenings(Db& db, std::int64_t product_id, std::int64_t app_id,
                                std::span<const std::string> countries, std::string_view category,
                                std::int64_t days, std::int64_t now) {
  QUORVIX_TRY(check_period_days(days));
  const std::int64_t today = day_of(now);
  const std::int64_t first = today - days;

  QUORVIX_TRY_LET(app, app_by_id(db, app_id));
  const std::string own_name = brand(app.name);
  Happenings out;

  QUORVIX_TRY_LET(rival_changes, rival_page_changes(db, product_id, days, now));
  for (RivalChange& change : rival_changes) {
    const std::string rival = brand(change.app.name);
    const std::string_view value = change.after ? std::string_view(*change.after) : "";
    // A new value "Version 2.1" reads as "released 2.1" after the competitor's name. The text is
    // made while change.app and change.day are still whole; both are moved into the line below.
    std::string text = change.what == "version"
                           ? fmt::format("{} released {}", rival, without_version_words(value))
                           : fmt::format("{}: {}", rival, lower_first(value));
    out.push_back(
        {std::move(change.day), "rival", std::move(text), std::move(change.app), std::nullopt});
  }

  QUORVIX_TRY_LET(own_changes, page_changes(db, app_id, kOwnChangesRead));
  for (PageChange& change : own_changes) {
    // A day that does not parse costs this one line and a warning, while a failed read ends the
    // whole call.
    auto day = parse_day(change.day);
    if (!day) {
      spdlog::warn("happenings: page change {} passed over: {}", change.id, day.error().text);
      continue;
    }
    if (*day < first || change.what != "version") continue;
    // One release seen in several countries is told once.
    const std::string_view seen = change.after ? std::string_view(*change.after) : "?";
    const bool told = std::ranges::any_of(
        out, [&](const Happening& h) { return h.kind == "version" && h.text.ends_with(seen); });
    if (told) continue;
    out.push_back({std::move(change.day), "version",
                   fmt::format("{} released {}", own_name, change.after.value_or("")), std::nullopt,
                   std::nullopt});
  }

  QUORVIX_TRY(add_chart_and_rating_lines(db, app_id, countries, category, first, today, out));

  QUORVIX_TRY_LET(moves, keyword_moves(db, product_id, days, now));
  for (const KeywordMove& move : moves) {
    auto phrase = keyword_phrase(move);
    if (!phrase) continue;
    // Keyword lines carry today's date, not that of the check, and only a move with a phrase gets
    // one: 30 to 20 is left out.
    out.push_back({day_text(today), "keyword", fmt::format("\u201c{}\u201d {}", move.text, *phrase),
                   std::nullopt, move.country});
  }

  // Newest first. Days are compared as text, so their form has to sort like the date. Within a day
  // the order of collection stays, because the sort is stable.
  std::ranges::stable_sort(out, std::ranges::greater{}, &Happening::day);
  // The cut comes after the sort, so the oldest lines are the ones that go.
  if (out.size() > kMaxHappenings) out.resize(kMaxHappenings);
  return out;
}

}  // namespace quorvix::db
