/*
 * Builds the suggestion views from stored lists and turns them into JSON. Each view maps the
 * country to a stored key and reads lists by the norm of a start; entries are compared by norm,
 * not by the text as stored. The tail and lists views collect jobs for lists to ask for and queue
 * them in one call after their loop, so an answer shows what was stored before those jobs. The
 * brands and history views only read. History sends pairs of dated lists through reference_list
 * and compare_lists into one list of moves shared by all starts.
 */
#include "engine/research/suggestion_views.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/norm.h"
#include "core/unicode.h"
#include "db/day.h"
#include "db/library/keywords.h"
#include "db/observations/suggestions.h"
#include "db/views/keyword_table.h"
#include "engine/error.h"
#include "engine/planning/job_builders.h"
#include "engine/planning/planner.h"
#include "engine/research/store_country.h"

namespace quorvix::engine {

using nlohmann::json;

namespace {

// The age a reference should have: reference_list looks for a list from this many days back or
// earlier.
constexpr std::int64_t kWeekDays = 7;
// Lists are read this far back, twice the week, so a start with no list from exactly seven days
// ago can still find an older reference.
constexpr std::int64_t kTrendDays = 14;
constexpr std::int64_t kYearDays = 364;  // 52 weeks, so the weekday matches
// With today as day 1000, the year-ago search covers days 633 to 639 around day 636.
constexpr std::int64_t kYearSlack = 3;
// The position is the sort rank, so reordering these names reorders the moves in the answer. The
// spellings must match the kinds that compare_lists writes.
constexpr std::array<std::string_view, 4> kMoveOrder = {"entered", "up", "down", "left"};

// An empty value becomes an explicit null, so its key stays in the object.
template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// The start must already be a norm, as it is compared with norms. The place comes from the stored
// index before the start's own entry is skipped: for the start "yoga" and the list "yoga", "yoga
// mat", the one item left has place 2.
std::vector<TailItem> suggestion_items(const std::vector<std::string>& list, std::string_view start,
                                       const std::unordered_set<std::string>& tracked) {
  std::vector<TailItem> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string norm = core::keyword_norm(list[i]);
    if (norm == start) continue;
    out.push_back(
        TailItem{trimmed(list[i]), static_cast<std::int64_t>(i + 1), tracked.contains(norm)});
  }
  return out;
}

// Keeps one norm per entry, repeats and empty ones included, because compare_lists uses the same
// index in the norms and in the list.
std::vector<std::string> norms_of(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const std::string& text : list) out.push_back(core::keyword_norm(text));
  return out;
}

// Adds the move unless one of the same kind for the same norm was added, for any start.
void push_move(std::vector<SuggestMove>& moves, SuggestMove move) {
  // The first start to report a move keeps it; the places a later start has for it are dropped.
  // One norm may still stand under two kinds, such as "up" for one start and "left" for another.
  const std::string norm = core::keyword_norm(move.text);
  for (const SuggestMove& seen : moves) {
    if (seen.kind == move.kind && core::keyword_norm(seen.text) == norm) return;
  }
  moves.push_back(std::move(move));
}

// Works in two passes: newer against older for "entered", "up" and "down", then older against
// newer for "left". The start's own entry yields no move but still counts in the places of the
// others.
void compare_lists(std::vector<SuggestMove>& moves, const std::string& start,
                   const db::DayList& older, const db::DayList& newer) {
  const std::vector<std::string> old_norms = norms_of(older.list);
  const std::vector<std::string> new_norms = norms_of(newer.list);
  const std::string day = db::day_text(newer.day);
  auto move = [&](std::string_view text, std::string_view kind, std::optional<std::int64_t> before,
                  std::optional<std::int64_t> now) {
    push_move(moves, SuggestMove{start, trimmed(text), std::string(kind), before, now, day});
  };
  for (std::size_t i = 0; i < new_norms.size(); ++i) {
    if (new_norms[i] == start) continue;
    const auto p = static_cast<std::int64_t>(i + 1);
    auto found = std::ranges::find(old_norms, new_norms[i]);
    if (found == old_norms.end()) {
      move(newer.list[i], "entered", std::nullopt, p);
      continue;
    }
    const auto q = static_cast<std::int64_t>(found - old_norms.begin() + 1);
    // Place 1 is the top, so a smaller number now is a rise. From 5 to 3 is "up"; from 5 to 4 is
    // passed over, as a shift of one place is no move.
    if (q - p >= 2) move(newer.list[i], "up", q, p);
    if (p - q >= 2) move(newer.list[i], "down", q, p);
  }
  for (std::size_t i = 0; i < old_norms.size(); ++i) {
    if (old_norms[i] == start) continue;
    if (std::ranges::find(new_norms, old_norms[i]) != new_norms.end()) continue;
    // The text and place come from the older list, since the newer one has neither.
    move(older.list[i], "left", static_cast<std::int64_t>(i + 1), std::nullopt);
  }
}

// The reference for the newest list: the last list at least a week old, else the first one
// before the newest; none with a single day.
const db::DayList* reference_list(const std::vector<db::DayList>& rows, std::int64_t today) {
  // The rows must not be empty and must run from the oldest day to the newest. With today 100 and
  // lists of days 88, 92 and 97, the loop returns day 92, the first from the back at or before 93;
  // with days 95 and 97 the fallback gives 95. The pointer leads into the rows and is valid only
  // as long as they are.
  const db::DayList& newer = rows.back();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (it->day <= today - kWeekDays) return &*it;
  }
  if (rows.front().day < newer.day) return &rows.front();
  return nullptr;
}

// A kind outside the order would get 4, one past the last, and sort behind the others.
std::size_t move_rank(std::string_view kind) {
  return static_cast<std::size_t>(std::ranges::find(kMoveOrder, kind) - kMoveOrder.begin());
}

}  // namespace

void to_json(json& j, const TailItem& item) {
  j = json{{"place", item.place}, {"text", item.text}, {"tracked", item.tracked}};
}

void to_json(json& j, const TailRow& row) {
  j = json{{"at", optional_json(row.at)}, {"keyword", row.keyword}, {"searches", row.searches}};
}

void to_json(json& j, const StartList& list) {
  j = json{{"at", optional_json(list.at)},
           {"country", list.country},
           {"list", optional_json(list.list)},
           {"start", list.start}};
}

void to_json(json& j, const BrandRow& row) {
  // Stays null when there is no reach reading, which differs from a reading whose place is null.
  json suggested = nullptr;
  if (row.suggested) {
    suggested = json{{"before", optional_json(row.suggested->letters_before)},
                     {"day", row.suggested->day},
                     {"letters", optional_json(row.suggested->letters)},
                     {"place", optional_json(row.suggested->place)}};
  }
  j = json{{"after", row.after},
           {"at", optional_json(row.at)},
           {"name", row.name},
           {"own", row.own},
           {"rivalId", optional_json(row.rival_id)},
           {"suggested", std::move(suggested)}};
}

void to_json(json& j, const SuggestMove& move) {
  j = json{{"before", optional_json(move.before)}, {"day", move.day},     {"kind", move.kind},
           {"now", optional_json(move.now)},       {"start", move.start}, {"text", move.text}};
}

void to_json(json& j, const YearAgo& year_ago) {
  j = json{{"day", year_ago.day},
           {"list", year_ago.list},
           {"now", year_ago.now},
           {"start", year_ago.start}};
}

void to_json(json& j, const Trends& trends) {
  j = json{{"from", trends.from},
           {"moves", trends.moves},
           {"seasonFrom", optional_json(trends.season_from)},
           {"yearAgo", trends.year_ago}};
}

std::vector<std::pair<std::string, std::string>> start_country_pairs(
    std::span<const std::string> starts, std::span<const std::string> countries) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& start : starts) {
    for (const std::string& country : countries) {
      // Checked before each pair is added: three starts with five countries give the first two in
      // full and the third with two countries, 5 + 5 + 2.
      if (out.size() == kListPairs) return out;
      out.emplace_back(start, country);
    }
  }
  return out;
}

std::expected<std::vector<std::string>, ApiError> tail_starts(Engine& engine,
                                                              std::int64_t product_id,
                                                              std::string_view country) {
  QUORVIX_TRY_LET(table, from_db(db::shared_keyword_table(*engine.db, product_id, country,
                                                          core::Platform::Iphone, engine.clock())));
  std::vector<std::string> out;
  for (const db::KeywordRow& row : table->rows) {
    std::string norm = core::keyword_norm(row.text);
    // The linear search keeps the first of equal norms in the order of the table.
    if (norm.empty() || std::ranges::find(out, norm) != out.end()) continue;
    out.push_back(std::move(norm));
  }
  return out;
}

std::expected<std::vector<TailRow>, ApiError> suggest_tail(Engine& engine, std::int64_t product_id,
                                                           std::string_view country,
                                                           std::optional<std::string_view> text) {
  const StoreCountry where = store_country(country);
  std::vector<std::string> starts;
  if (text) {
    std::string norm = core::keyword_norm(*text);
    // An empty start would ask the store for nothing at all.
    if (norm.empty()) return std::unexpected(invalid_request("Type a keyword first."));
    starts.push_back(std::move(norm));
  }
  QUORVIX_TRY_LET(tracked, from_db(db::tracked_norms(*engine.db, product_id, where.key)));
  if (!text) {
    QUORVIX_TRY_LET(own, tail_starts(engine, product_id, where.key));
    starts = std::move(own);
  }

  std::vector<TailRow> rows;
  std::vector<db::NewJob> jobs;
  for (const std::string& start : starts) {
    QUORVIX_TRY_LET(stored, from_db(db::suggestions_of(*engine.db, where.key, start)));
    TailRow row{start, std::nullopt, {}};
    if (stored) {
      row.at = (stored)->at;
      row.searches = suggestion_items((stored)->list, start, tracked);
    } else if (text && where.known) {
      jobs.push_back(hints_job(start, where.key));
    }
    rows.push_back(std::move(row));
  }
  // One call after the loop, for the jobs of all starts together; an error here gives up the rows
  // already built.
  if (auto queued = queue_jobs(engine, jobs, RunKind::NoRun); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return rows;
}

std::expected<std::vector<StartList>, ApiError> suggest_lists(
    Engine& engine, std::span<const std::pair<std::string, std::string>> pairs) {
  // Read once, so the same cut-off holds for all pairs.
  const std::int64_t now = engine.clock();
  std::vector<StartList> rows;
  std::vector<db::NewJob> jobs;
  for (const auto& [text, country] : pairs) {
    std::string start = core::keyword_norm(text);
    // Such a pair gets no row, so the answer can be shorter than the request and must be matched
    // by start and country, not by position.
    if (start.empty()) continue;
    const StoreCountry where = store_country(country);
    QUORVIX_TRY_LET(stored, from_db(db::suggestions_of(*engine.db, where.key, start)));
    // The comparison is strict, so a list exactly a day old is still fresh. A stale one is still
    // shown below while its job is queued.
    const bool stale = !stored || (stored)->at < now - kListFreshSecs;
    if (stale && where.known) jobs.push_back(hints_job(start, where.key));
    // The start is moved away here, so the lookup and the job above must come first.
    StartList row{std::move(start), country, std::nullopt, std::nullopt};
    if (stored) {
      row.at = (stored)->at;
      row.list = std::move((stored)->list);
    }
    rows.push_back(std::move(row));
  }
  if (auto queued = queue_jobs(engine, jobs, RunKind::NoRun); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return rows;
}

std::expected<std::vector<BrandRow>, ApiError> suggest_brands(Engine& engine,
                                                              std::int64_t product_id,
                                                              std::string_view country) {
  const StoreCountry where = store_country(country);
  QUORVIX_TRY_LET(names, own_app_names(engine, product_id));
  std::vector<BrandRow> rows;
  for (BrandName& name : names) {
    QUORVIX_TRY_LET(stored, from_db(db::suggestions_of(*engine.db, where.key, name.norm)));
    QUORVIX_TRY_LET(reach, from_db(db::last_two_reach(*engine.db, where.key, name.norm)));
    // The norm is copied, not moved, because the filter below still compares with it.
    BrandRow row{name.norm, name.own, name.rival_id, std::move(reach), {}, std::nullopt};
    if (stored) {
      row.at = (stored)->at;
      for (const std::string& entry : (stored)->list) {
        if (core::keyword_norm(entry) != name.norm) row.after.push_back(trimmed(entry));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<Trends, ApiError> suggest_history(Engine& engine, std::int64_t product_id,
                                                std::string_view country) {
  const StoreCountry where = store_country(country);
  const std::int64_t today = db::day_of(engine.clock());
  QUORVIX_TRY_LET(starts, tail_starts(engine, product_id, where.key));
  QUORVIX_TRY_LET(names, own_app_names(engine, product_id));
  // Brand names follow the keywords, so when both lead to the same move, push_move keeps the
  // keyword's.
  for (BrandName& name : names) starts.push_back(std::move(name.norm));

  Trends trends;
  for (const std::string& start : starts) {
    QUORVIX_TRY_LET(rows,
                    from_db(db::day_lists_since(*engine.db, where.key, start, today - kTrendDays)));
    // reference_list reads the last row, so a start without recent lists must not reach it.
    if (!rows.empty()) {
      if (const db::DayList* older = reference_list(rows, today)) {
        compare_lists(trends.moves, start, *older, rows.back());
      }
    }
    QUORVIX_TRY_LET(
        old, from_db(db::day_list_near(*engine.db, where.key, start, today - kYearDays - kYearSlack,
                                       today - kYearDays + kYearSlack, today - kYearDays)));
    if (old) {
      // The list stored now stands beside the old one; without one the entry is kept with an empty
      // list.
      QUORVIX_TRY_LET(now, from_db(db::suggestions_of(*engine.db, where.key, start)));
      trends.year_ago.push_back(YearAgo{start, db::day_text((old)->day), std::move((old)->list),
                                        now ? std::move((now)->list) : std::vector<std::string>{}});
    }
  }
  // Stable, so within one kind the moves keep the order of the starts and, within a start, of the
  // places.
  std::ranges::stable_sort(trends.moves, {},
                           [](const SuggestMove& move) { return move_rank(move.kind); });
  if (trends.year_ago.empty()) {
    // With no year-ago list for any start, this gives the day from which one can exist: the
    // country's first stored day plus 364, or today plus 364 when nothing is stored.
    QUORVIX_TRY_LET(first, from_db(db::first_list_day(*engine.db, where.key)));
    trends.season_from = db::day_text(first.value_or(today) + kYearDays);
  }
  trends.from = db::day_text(today - kWeekDays);
  return trends;
}

}  // namespace quorvix::engine
