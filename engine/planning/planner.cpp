#include "engine/planning/planner.h"
#include "core/try.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/norm.h"
#include "core/short_name.h"
#include "db/day.h"
#include "db/library/check_order.h"
#include "db/library/developers.h"
#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "db/observations/play_answers.h"
#include "db/observations/reach.h"

namespace quorvix::engine {

namespace {

using db::Product;

// The due rules; `last` is when the check was last made.
struct DueRules {
  bool manual = false;
  std::int64_t now = 0;
  std::int64_t today = 0;

  bool due(std::optional<std::int64_t> last, std::int64_t every_days) const {
    if (!last) return true;
    if (manual) return now - *last > kManualGapSecs;
    return db::day_of(*last) + every_days <= today;
  }
  bool due_daily(std::optional<std::int64_t> last) const {
    if (!last) return true;
    if (manual) return now - *last > kManualGapSecs;
    return db::day_of(*last) < today;
  }
};

bool in_scope(const Product& product, std::optional<std::int64_t> product_id) {
  return !product.paused && (!product_id || product.id == *product_id);
}

using PairView = std::pair<std::string_view, std::string_view>;  // country, norm

using DuePair = std::pair<PairView, std::optional<std::int64_t>>;  // with the last day read
using DuePairs = std::vector<DuePair>;

// The due searches as (query id, priority); their jobs join the plan's in key order at the
// end, without a map entry each.
using DueSearches = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Store keys whose details are due, by country.
using Lookups = std::map<std::string, std::set<std::string>>;

// The due pairs of sorted, distinct `pairs` with the day of their last reading, in their
// order: walked beside the standings, which come in the same byte order.
DuePairs walk_due(std::span<const PairView> pairs,
                  const std::vector<db::ReachStanding>& standings) {
  DuePairs due;
  auto standing = standings.begin();
  for (const PairView& pair : pairs) {
    while (standing != standings.end() && PairView{standing->country, standing->norm} < pair) {
      ++standing;
    }
    if (standing != standings.end() && PairView{standing->country, standing->norm} == pair) {
      if (standing->due) due.emplace_back(pair, standing->last_day);
    } else {
      due.emplace_back(pair, std::nullopt);  // never read
    }
  }
  return due;
}

DuePairs due_reach(std::vector<PairView> pairs, const std::vector<db::ReachStanding>& standings) {
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return walk_due(pairs, standings);
}

// Never-read pairs first, then the oldest reading; (country, norm) order among equals. `lists`
// are each in (country, norm) order, with no pair in two of them. Only the first
// kReachPerPlan are placed: within a list the place stands for the pair, so each list's first
// are chosen by whole numbers alone, one pass with a bounded heap, and only those few are
// compared as pairs.
void add_first_reach_jobs(std::initializer_list<std::span<const DuePair>> lists, JobPlan& plan) {
  using Order = std::tuple<bool, std::int64_t, std::size_t>;  // read, day, place
  auto order = [](std::span<const DuePair> list, std::size_t i) {
    return Order(list[i].second.has_value(), list[i].second.value_or(0), i);
  };
  std::vector<const DuePair*> chosen;
  for (std::span<const DuePair> list : lists) {
    std::vector<Order> first;  // a heap with the last of the first on top
    first.reserve(std::min(kReachPerPlan, list.size()) + 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Order o = order(list, i);
      if (first.size() == kReachPerPlan && !(o < first.front())) continue;
      first.push_back(o);
      std::ranges::push_heap(first);
      if (first.size() > kReachPerPlan) {
        std::ranges::pop_heap(first);
        first.pop_back();
      }
    }
    for (const Order& o : first) chosen.push_back(&list[std::get<2>(o)]);
  }
  auto as_order = [](const DuePair* due) {
    return std::tuple(due->second.has_value(), due->second.value_or(0), due->first);
  };
  const std::size_t n = std::min(kReachPerPlan, chosen.size());
  std::ranges::partial_sort(chosen, chosen.begin() + static_cast<std::ptrdiff_t>(n), {}, as_order);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [pair, day] = *chosen[i];
    add_job(plan, reach_job(pair.first, pair.second, day ? 4 : 3));
  }
}

// Sorts (query id, priority) in the byte order of the ids written in decimal, each id once at
// its lowest priority, as a map keyed by "search:" and the id would hold them. Digit strings
// compare as their values padded with zeros to 19 digits, the shorter first among equals; a
// minus sign sorts before every digit.
void sort_searches(DueSearches& searches) {
  struct Key {            // sixteen bytes a search
    std::uint64_t value;  // the id's digits padded with zeros to 19
    std::uint16_t sign;   // 0 for a minus sign
    std::uint16_t digits;
    std::uint32_t place;  // in `searches`
  };
  std::vector<Key> order;
  order.reserve(searches.size());
  for (std::size_t i = 0; i < searches.size(); ++i) {
    const std::int64_t id = searches[i].first;
    std::uint64_t value =
        id < 0 ? 0 - static_cast<std::uint64_t>(id) : static_cast<std::uint64_t>(id);
    std::uint16_t digits = 1;
    for (std::uint64_t rest = value / 10; rest != 0; rest /= 10) ++digits;
    for (int d = digits; d < 19; ++d) value *= 10;
    order.push_back({value, id >= 0 ? std::uint16_t{1} : std::uint16_t{0}, digits,
                     static_cast<std::uint32_t>(i)});
  }
  // By (sign, value, digits): a byte at a time from the last, each pass stable, passes where
  // every key has the same byte skipped. A comparison sort of a million keys mispredicts
  // about every other comparison and takes several times as long.
  std::vector<Key> spare(order.size());
  auto pass = [&](auto byte_of) {
    std::array<std::size_t, 256> count{};
    for (const Key& key : order) ++count[byte_of(key)];
    if (std::ranges::find(count, order.size()) != count.end()) return;
    std::size_t at = 0;
    for (std::size_t& c : count) at += std::exchange(c, at);
    for (const Key& key : order) spare[count[byte_of(key)]++] = key;
    order.swap(spare);
  };
  pass([](const Key& key) { return key.digits; });
  for (int shift = 0; shift < 64; shift += 8) {
    pass([shift](const Key& key) { return static_cast<std::uint8_t>(key.value >> shift); });
  }
  pass([](const Key& key) { return key.sign; });
  DueSearches sorted;
  sorted.reserve(searches.size());
  for (const Key& key : order) {
    const auto& [id, priority] = searches[key.place];
    if (!sorted.empty() && sorted.back().first == id) {  // one id, at its lowest priority
      sorted.back().second = std::min(sorted.back().second, priority);
      continue;
    }
    sorted.emplace_back(id, priority);
  }
  searches = std::move(sorted);
}

// own_app_names of a product already read.
std::vector<BrandName> brand_names(const Product& product) {
  std::vector<BrandName> names;
  std::set<std::string> seen;
  auto add = [&](const db::App& app, bool own, std::optional<std::int64_t> rival_id) {
    std::string norm = core::keyword_norm(core::short_name(app.name).name);
    if (seen.insert(norm).second) names.push_back(BrandName{std::move(norm), own, rival_id});
  };
  if (product.ios) add(*product.ios, true, std::nullopt);
  for (const db::Rival& rival : product.rivals) {
    if (rival.ios) add(*rival.ios, false, rival.id);
  }
  return names;
}

struct PagePhase {
  Engine& engine;
  const DueRules& rules;
  JobPlan& plan;
  Lookups& lookups;

  ApiResult<void> product(const Product& product) {
    const Settings settings = engine.settings.copy();
    db::Db& db = *engine.db;
    const std::string& first = product.countries.front();

    for (const std::string& country : product.countries) {
      if (product.ios &&
          rules.due(db::page_fetched_at(db, product.ios->id, country), settings.apps_every)) {
        lookups[country].insert(product.ios->key);
      }
      for (const db::Rival& rival : product.rivals) {
        if (!rival.ios) continue;
        const bool own = product.ios && product.ios->id == rival.ios->id;
        const std::int64_t every = own ? settings.apps_every : settings.rivals_every;
        if (rules.due(db::page_fetched_at(db, rival.ios->id, country), every)) {
          lookups[country].insert(rival.ios->key);
        }
      }
    }

    if (product.ios) {
      for (const std::string& country : product.countries) {
        const bool is_first = &country == &first;
        const std::int64_t every = is_first ? settings.apps_every : 7;
        if (rules.due(db::page_at(db, product.ios->id, country), every)) {
          add_job(plan, page_job(product.ios->key, country, is_first ? 1 : 2));
        }
        add_job(plan, reviews_job(product.ios->key, country, 2));
      }
      if (auto charts = chart_jobs_for_app(engine, product.ios->id, first, product.countries, plan);
          !charts) {
        return charts;
      }
    }

    if (product.play) {
      for (const std::string& country : product.countries) {
        const bool is_first = &country == &first;
        const std::int64_t every = is_first ? settings.apps_every : 7;
        if (rules.due(db::page_at(db, product.play->id, country), every)) {
          add_job(plan, play_job(product.play->key, country, 2));
        }
      }
    }

    const std::vector<std::string> first_only{first};
    for (const db::Rival& rival : product.rivals) {
      if (rival.ios) {
        if (rules.due(db::page_at(db, rival.ios->id, first), settings.rivals_every)) {
          add_job(plan, page_job(rival.ios->key, first, 2));
          for (const std::string& country : product.countries) {
            add_job(plan, reviews_job(rival.ios->key, country, 3));
          }
        }
        if (auto charts = chart_jobs_for_app(engine, rival.ios->id, first, first_only, plan);
            !charts) {
          return charts;
        }
      }
      if (rival.play && rules.due(db::page_at(db, rival.play->id, first), settings.rivals_every)) {
        add_job(plan, play_job(rival.play->key, first, 3));
      }
    }
    return {};
  }
};

}  // namespace

std::expected<std::vector<BrandName>, ApiError> own_app_names(Engine& engine,
                                                              std::int64_t product_id) {
  QUORVIX_TRY_LET(product, from_db(db::product(*engine.db, product_id)));
  return brand_names(product);
}

namespace {

// What every plan reads of all tracked queries, kept beside the file between plans: the
// check order with each query's last answer (caught up from the changed keys of "latest"),
// the tracked rows, their reach pairs in order, and the reach standings of the day.
struct PlanKept {
  std::mutex mutex;
  // Plans wait until the keys are tracked: a write in between would go unseen.
  std::once_flag tracking;
  std::optional<std::uint64_t> order_generation;
  std::vector<db::QueryTurn> turns;
  std::vector<std::pair<std::int64_t, std::size_t>> turn_of;  // by query id: index in turns
  std::optional<std::uint64_t> outside;
  std::uint64_t commit = 0;
  std::optional<std::uint64_t> tracked_generation;
  std::vector<db::TrackedQuery> tracked;
  // The (country, norm) of every tracked row of an unpaused product, in order, each once.
  std::optional<std::uint64_t> pairs_generation;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<std::uint64_t> reach_generation;
  std::int64_t reach_day = 0;
  std::vector<db::ReachStanding> standings;
  // The kept pairs due on reach_day with their last reading's day, in order; made again with
  // the pairs or the standings, so that a plan walks neither.
  bool due_pairs_current = false;
  DuePairs due_pairs;
  // For plans that are not by hand: a day no turn's last answer is older than, for the turns
  // of apps and of ideas (the lowest day for one never answered). Lowered as answers change,
  // made exact by a plan that walks every turn; while it shows nothing due no plan walks them.
  bool floors_known = false;
  std::array<std::int64_t, 2> floors{};

  void lower_floor(bool idea_only, std::optional<std::int64_t> latest_at) {
    std::int64_t& floor = floors[idea_only ? 1 : 0];
    floor = std::min(floor, floor_day(latest_at));
  }
  static std::int64_t floor_day(std::optional<std::int64_t> latest_at) {
    return latest_at ? db::day_of(*latest_at) : std::numeric_limits<std::int64_t>::min() / 2;
  }

  // The exact floors, from every turn; what a plan that walks them all leaves.
  void reckon_floors() {
    floors.fill(std::numeric_limits<std::int64_t>::max());
    for (const db::QueryTurn& turn : turns) lower_floor(turn.idea_only, turn.latest_at);
    floors_known = true;
  }

  void forget() {
    due_pairs_current = false;
    floors_known = false;
    order_generation.reset();
    outside.reset();
    tracked_generation.reset();
    pairs_generation.reset();
    reach_generation.reset();
  }
};

constexpr std::array<std::string_view, 2> kOrderTables = {"tracked", "products"};
constexpr std::array<std::string_view, 3> kTrackedTables = {"tracked", "queries", "keywords"};
constexpr std::array<std::string_view, 4> kPairTables = {"tracked", "queries", "keywords",
                                                         "products"};
constexpr std::array<std::string_view, 1> kReachTables = {"reach"};
constexpr std::string_view kLatest = "latest";

// The reads of one plan: borrowed from the kept state, or read for this plan alone.
struct PlanReads {
  const std::vector<db::QueryTurn>* turns = nullptr;
  const std::vector<db::TrackedQuery>* tracked = nullptr;
  const std::vector<std::pair<std::string, std::string>>* pairs = nullptr;  // when kept
  const DuePairs* due_pairs = nullptr;                                      // when kept
  const std::vector<db::ReachStanding>* standings = nullptr;

  std::vector<db::QueryTurn> own_turns;
  std::vector<db::TrackedQuery> own_tracked;
  std::vector<db::ReachStanding> own_standings;
};

ApiResult<void> read_plain(db::Db& db, std::int64_t now, PlanReads& reads) {
  QUORVIX_TRY_LET(turns, from_db(db::check_order(db)));
  QUORVIX_TRY_LET(tracked, from_db(db::all_tracked_queries(db)));
  QUORVIX_TRY_LET(standings, from_db(db::reach_standings(db, now)));
  reads.own_turns = std::move(turns);
  reads.own_tracked = std::move(tracked);
  reads.own_standings = std::move(standings);
  reads.turns = &reads.own_turns;
  reads.tracked = &reads.own_tracked;
  reads.standings = &reads.own_standings;
  return {};
}

// Brings the kept state up to the file as the counters taken before any read saw it, reading
// again only what changed.
db::DbResult<void> catch_up(db::Db& db, PlanKept& kept, std::int64_t now, std::uint64_t outside,
                            std::uint64_t commit, std::uint64_t order, std::uint64_t tracked,
                            std::uint64_t pairs, std::uint64_t reach) {
  if (kept.order_generation != order || kept.outside != outside) {
    QUORVIX_TRY_LET(turns, db::check_order(db));
    kept.turns = std::move(turns);
    kept.turn_of.clear();
    kept.turn_of.reserve(kept.turns.size());
    for (std::size_t i = 0; i < kept.turns.size(); ++i) {
      kept.turn_of.emplace_back(kept.turns[i].query_id, i);
    }
    std::ranges::sort(kept.turn_of);
    kept.order_generation = order;
    kept.floors_known = false;
  } else {
    std::unordered_set<std::int64_t> changed;
    db.changed_keys(kLatest, kept.commit, changed);
    std::vector<std::int64_t> ids;
    std::vector<std::size_t> at;
    for (const std::int64_t id : changed) {
      auto it = std::ranges::lower_bound(kept.turn_of, std::pair(id, std::size_t{0}));
      if (it == kept.turn_of.end() || it->first != id) continue;
      ids.push_back(id);
      at.push_back(it->second);
    }
    QUORVIX_TRY_LET(times, db::latest_times(db, ids));
    for (std::size_t i = 0; i < at.size(); ++i) {
      db::QueryTurn& turn = kept.turns[at[i]];
      turn.latest_at = times[i];
      if (kept.floors_known) kept.lower_floor(turn.idea_only, turn.latest_at);
    }
  }
  kept.outside = outside;
  kept.commit = commit;

  if (kept.tracked_generation != tracked) {
    QUORVIX_TRY_LET(rows, db::all_tracked_queries(db));
    kept.tracked = std::move(rows);
    kept.tracked_generation = tracked;
  }
  if (kept.pairs_generation != pairs) {
    QUORVIX_TRY_LET(library, db::load_library(db));
    std::unordered_set<std::int64_t> live;
    for (const Product& product : library.products) {
      if (!product.paused) live.insert(product.id);
    }
    kept.pairs.clear();
    for (const db::TrackedQuery& row : kept.tracked) {
      if (!row.norm.empty() && live.contains(row.product_id)) {
        kept.pairs.emplace_back(row.country, row.norm);
      }
    }
    std::ranges::sort(kept.pairs);
    kept.pairs.erase(std::unique(kept.pairs.begin(), kept.pairs.end()), kept.pairs.end());
    kept.pairs_generation = pairs;
    kept.due_pairs_current = false;
  }
  if (kept.reach_generation != reach || kept.reach_day != db::day_of(now)) {
    QUORVIX_TRY_LET(standings, db::reach_standings(db, now));
    kept.standings = std::move(standings);
    kept.reach_generation = reach;
    kept.reach_day = db::day_of(now);
    kept.due_pairs_current = false;
  }
  if (!kept.due_pairs_current) {
    std::vector<PairView> views(kept.pairs.begin(), kept.pairs.end());
    kept.due_pairs = walk_due(views, kept.standings);
    kept.due_pairs_current = true;
  }
  return {};
}

// The reads of a plan from the kept state, under its lock; read for this plan alone when no
// counter can vouch for it.
ApiResult<void> read_kept(db::Db& db, PlanKept& kept, std::int64_t now, PlanReads& reads) {
  std::call_once(kept.tracking, [&] { db.track_keys(kLatest, 0); });
  std::uint64_t outside = 0;
  std::uint64_t commit = 0;
  std::uint64_t order = 0;
  std::uint64_t tracked = 0;
  std::uint64_t pairs = 0;
  std::uint64_t reach = 0;
  bool current = false;
  {
    auto guard = db.read_connection();
    QUORVIX_TRY_LET(is_current, from_db(db.caches_current(guard)));
    current = is_current;
    // Taken before the reads, so that a write committed meanwhile makes the kept state look
    // old at the next plan.
    outside = db.outside_generation();
    commit = db.commits();
    order = db.generation(kOrderTables);
    tracked = db.generation(kTrackedTables);
    pairs = db.generation(kPairTables);
    reach = db.generation(kReachTables);
  }
  // Only with the reader given back: the plain reads take readers of their own, and one that
  // waits for a reader while holding the first can wait for ever.
  if (!current) return read_plain(db, now, reads);
  // A plan that took its counters before the kept state would keep parts it cannot see.
  if ((kept.outside && outside < *kept.outside) || commit < kept.commit) {
    return read_plain(db, now, reads);
  }
  if (auto caught = catch_up(db, kept, now, outside, commit, order, tracked, pairs, reach);
      !caught) {
    kept.forget();  // a catch-up that failed half-way keeps nothing
    return from_db(std::move(caught));
  }
  reads.turns = &kept.turns;
  reads.tracked = &kept.tracked;
  reads.pairs = &kept.pairs;
  reads.due_pairs = &kept.due_pairs;
  reads.standings = &kept.standings;
  return {};
}

// Which searches are due, in check order; a plan over the kept turns makes their floors exact.
DueSearches due_searches(const PlanReads& reads, PlanKept& kept, bool use_kept,
                         const DueRules& rules, const Settings& settings,
                         const std::set<std::int64_t>* scope, bool scoped_manual) {
  const bool floored = use_kept && reads.turns == &kept.turns && !rules.manual && !scope;
  const bool none_due = floored && kept.floors_known &&
                        kept.floors[0] > rules.today - settings.apps_every &&
                        kept.floors[1] > rules.today - settings.ideas_every;
  DueSearches searches;
  if (!none_due) {
    if (floored) kept.floors.fill(std::numeric_limits<std::int64_t>::max());
    for (const db::QueryTurn& turn : *reads.turns) {
      if (scope && !scope->contains(turn.query_id)) continue;
      const std::int64_t every = turn.idea_only ? settings.ideas_every : settings.apps_every;
      if (floored) {
        const std::int64_t day = PlanKept::floor_day(turn.latest_at);
        std::int64_t& floor = kept.floors[turn.idea_only ? 1 : 0];
        floor = std::min(floor, day);
        if (day > rules.today - every) continue;  // as rules.due, the day reckoned once
      } else if (!rules.due(turn.latest_at, every)) {
        continue;
      }
      const std::int64_t priority = scoped_manual ? 0 : (turn.idea_only ? 3 : 1);
      searches.emplace_back(turn.query_id, priority);
    }
    if (floored) kept.floors_known = true;
  }
  return searches;
}

// Every product's tracked queries, read once for the steps after the searches: the rows come
// grouped by product, so each product's are one run of them.
struct TrackedByProduct {
  std::unordered_map<std::int64_t, std::span<const db::TrackedQuery>> runs;

  explicit TrackedByProduct(const std::vector<db::TrackedQuery>& rows) {
    for (auto it = rows.begin(); it != rows.end();) {
      auto end = std::find_if(it, rows.end(), [&](const db::TrackedQuery& row) {
        return row.product_id != it->product_id;
      });
      runs.emplace(it->product_id, std::span<const db::TrackedQuery>(it, end));
      it = end;
    }
  }

  std::span<const db::TrackedQuery> of(std::int64_t id) const {
    auto it = runs.find(id);
    return it == runs.end() ? std::span<const db::TrackedQuery>{} : it->second;
  }
};

// Which Google Play searches are due: each keyword and country once, through its iPhone query.
ApiResult<void> add_play_search_jobs(db::Db& db, const db::Library& library,
                                     std::optional<std::int64_t> product_id, const DueRules& rules,
                                     const Settings& settings, const TrackedByProduct& tracked,
                                     bool scoped_manual, JobPlan& plan) {
  std::set<std::int64_t> seen;
  for (const Product& product : library.products) {
    if (!in_scope(product, product_id) || product.kind != "app" || !product.play) continue;
    for (const db::TrackedQuery& row : tracked.of(product.id)) {
      if (!seen.insert(row.query_id).second) continue;
      if (row.platform != core::Platform::Iphone) continue;
      QUORVIX_TRY_LET(last, from_db(db::last_play_check(db, row.query_id)));
      if (!rules.due(last, settings.apps_every)) continue;
      add_job(plan, playsearch_job(row.query_id, scoped_manual ? 0 : 2));
    }
  }
  return {};
}

// The reach pairs of the products' tracked keywords.
void add_tracked_pairs(const db::Library& library, std::optional<std::int64_t> product_id,
                       const TrackedByProduct& tracked, std::vector<PairView>& pairs) {
  for (const Product& product : library.products) {
    if (!in_scope(product, product_id)) continue;
    for (const db::TrackedQuery& row : tracked.of(product.id)) {
      if (!row.norm.empty()) pairs.emplace_back(row.country, row.norm);
    }
  }
}

// The reach pairs of the app products' brand names in each of their countries; `brands` keeps
// the norms the pairs view.
void add_brand_pairs(const db::Library& library, std::optional<std::int64_t> product_id,
                     std::vector<std::vector<BrandName>>& brands, std::vector<PairView>& pairs) {
  for (const Product& product : library.products) {
    if (!in_scope(product, product_id) || product.kind != "app") continue;
    brands.push_back(brand_names(product));  // the library holds what own_app_names reads
    for (const BrandName& name : brands.back()) {
      for (const std::string& country : product.countries) pairs.emplace_back(country, name.norm);
    }
  }
}

// Which of the brands' reach pairs are due, when the kept pairs' due ones are known: only
// those not among the kept pairs, looked up in the standings, in order.
DuePairs brands_due(const PlanReads& reads, std::vector<PairView> pairs) {
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  auto less = [](const auto& a, const auto& b) {
    return PairView(a.first, a.second) < PairView(b.first, b.second);
  };
  DuePairs due;
  for (const PairView& pair : pairs) {
    if (std::binary_search(reads.pairs->begin(), reads.pairs->end(), pair, less)) continue;
    auto standing = std::lower_bound(reads.standings->begin(), reads.standings->end(), pair,
                                     [](const db::ReachStanding& s, const PairView& p) {
                                       return PairView(s.country, s.norm) < p;
                                     });
    if (standing != reads.standings->end() && PairView(standing->country, standing->norm) == pair) {
      if (standing->due) due.emplace_back(pair, standing->last_day);
    } else {
      due.emplace_back(pair, std::nullopt);
    }
  }
  return due;
}

// Which reach readings are due: the tracked keywords, then the brands of app products.
void add_reach_jobs(const db::Library& library, std::optional<std::int64_t> product_id,
                    const PlanReads& reads, const TrackedByProduct& tracked, JobPlan& plan) {
  const bool kept_pairs = reads.pairs && !product_id;
  std::vector<PairView> pairs;
  if (!kept_pairs) add_tracked_pairs(library, product_id, tracked, pairs);
  std::vector<std::vector<BrandName>> brands;  // keeps the brand norms alive
  add_brand_pairs(library, product_id, brands, pairs);
  if (kept_pairs) {
    const DuePairs due_brands = brands_due(reads, std::move(pairs));
    add_first_reach_jobs({*reads.due_pairs, due_brands}, plan);
  } else {
    const DuePairs due = due_reach(std::move(pairs), *reads.standings);
    add_first_reach_jobs({due}, plan);
  }
}

// Which store pages, reviews and charts of the products' own and competing apps are due; the
// apps whose details are due gather in `lookups`.
ApiResult<void> add_page_jobs(Engine& engine, const DueRules& rules, const db::Library& library,
                              std::optional<std::int64_t> product_id, JobPlan& plan,
                              Lookups& lookups) {
  PagePhase pages{engine, rules, plan, lookups};
  for (const Product& product : library.products) {
    if (!in_scope(product, product_id) || product.kind == "idea" || product.countries.empty()) {
      continue;
    }
    QUORVIX_TRY(pages.product(product));
  }
  return {};
}

// Which followed developers are due, each in its product's first country.
ApiResult<void> add_developer_jobs(db::Db& db, const DueRules& rules, const Settings& settings,
                                   const db::Library& library, JobPlan& plan) {
  QUORVIX_TRY_LET(developers, from_db(db::list_developers(db)));
  for (const db::Developer& developer : developers) {
    if (!rules.due_daily(developer.checked_at)) continue;
    std::string country = settings.country;
    if (developer.product_id) {
      auto from =
          std::find_if(library.products.begin(), library.products.end(),
                       [&](const Product& product) { return product.id == *developer.product_id; });
      if (from != library.products.end() && !from->countries.empty()) {
        country = from->countries.front();
      }
    }
    add_job(plan, developer_job(developer.id, country));
  }
  return {};
}

// The due store details, in batches per country.
void add_lookup_jobs(const Lookups& lookups, bool scoped_manual, JobPlan& plan) {
  for (const auto& [country, keys] : lookups) {
    const std::vector<std::string> sorted(keys.begin(), keys.end());
    for (std::size_t at = 0; at < sorted.size(); at += kLookupBatch) {
      const std::size_t n = std::min(kLookupBatch, sorted.size() - at);
      add_job(plan, lookup_job(std::span(sorted).subspan(at, n), country, scoped_manual ? 0 : 1));
    }
  }
}

// The plan's jobs and the searches', in the byte order of their keys. The map's order is the
// byte order of the keys; the searches' keys, "search:" and the id, all fall between the map's
// keys below "search:" and those above.
std::vector<db::NewJob> in_key_order(JobPlan plan, DueSearches searches) {
  sort_searches(searches);
  std::vector<db::NewJob> jobs;
  jobs.reserve(plan.size() + searches.size());
  const auto above = plan.lower_bound("search:");
  for (auto it = plan.begin(); it != above; ++it) jobs.push_back(std::move(it->second));
  for (const auto& [query_id, priority] : searches) {
    jobs.push_back(search_job(query_id, priority));
  }
  for (auto it = above; it != plan.end(); ++it) jobs.push_back(std::move(it->second));
  return jobs;
}

// The due jobs of one plan, in the byte order of their keys.
std::expected<std::vector<db::NewJob>, ApiError> plan(Engine& engine, bool manual,
                                                      std::optional<std::int64_t> product_id,
                                                      bool use_kept, std::int64_t now) {
  db::Db& db = *engine.db;
  const Settings settings = engine.settings.copy();
  const DueRules rules{manual, now, db::day_of(now)};
  const bool scoped_manual = manual && product_id.has_value();

  QUORVIX_TRY_LET(library, from_db(db::load_library(db)));
  const std::set<std::int64_t>* scope = nullptr;
  std::set<std::int64_t> scope_ids;
  if (product_id) {
    QUORVIX_TRY_LET(tracked, from_db(db::tracked_queries_of(db, *product_id)));
    scope_ids = std::move(tracked);
    scope = &scope_ids;
  }

  PlanKept& kept = db.attachment<PlanKept>();
  std::unique_lock kept_lock(kept.mutex, std::defer_lock);
  PlanReads reads;
  if (use_kept) {
    kept_lock.lock();
    QUORVIX_TRY(read_kept(db, kept, now, reads));
  } else {
    QUORVIX_TRY(read_plain(db, now, reads));
  }

  JobPlan plan;
  DueSearches searches = due_searches(reads, kept, use_kept, rules, settings, scope, scoped_manual);
  const TrackedByProduct tracked(*reads.tracked);
  if (settings.play_ranks != "off") {
    QUORVIX_TRY(add_play_search_jobs(db, library, product_id, rules, settings, tracked,
                                     scoped_manual, plan));
  }
  add_reach_jobs(library, product_id, reads, tracked, plan);
  Lookups lookups;
  QUORVIX_TRY(add_page_jobs(engine, rules, library, product_id, plan, lookups));
  if (!product_id) {  // followed developers, only in a plan over everything
    QUORVIX_TRY(add_developer_jobs(db, rules, settings, library, plan));
  }
  add_lookup_jobs(lookups, scoped_manual, plan);
  return in_key_order(std::move(plan), std::move(searches));
}

}  // namespace

std::expected<void, ApiError> warm_plans(Engine& engine) {
  db::Db& db = *engine.db;
  PlanKept& kept = db.attachment<PlanKept>();
  std::lock_guard lock(kept.mutex);
  PlanReads reads;
  QUORVIX_TRY(read_kept(db, kept, engine.clock(), reads));
  if (reads.turns == &kept.turns && !kept.floors_known) kept.reckon_floors();
  return {};
}

std::expected<std::vector<db::NewJob>, ApiError> due_jobs(Engine& engine, bool manual,
                                                          std::optional<std::int64_t> product_id,
                                                          bool kept) {
  return plan(engine, manual, product_id, kept, engine.clock());
}

std::expected<std::int64_t, ApiError> plan_jobs(Engine& engine, bool manual,
                                                std::optional<std::int64_t> product_id) {
  const std::int64_t now = engine.clock();
  QUORVIX_TRY_LET(jobs, plan(engine, manual, product_id, true, now));
  db::Db& db = *engine.db;
  if (!jobs.empty()) {
    // A search answered while this plan was made is not due by hand either.
    const std::optional<std::int64_t> answered_since =
        manual ? std::optional(now - kManualGapSecs) : std::nullopt;
    QUORVIX_TRY(from_db(db::enqueue_jobs(db, jobs, manual, now, answered_since)));
  }
  wake_runner(engine);
  send_event(engine, nlohmann::json{{"type", "progress"}});
  return static_cast<std::int64_t>(jobs.size());
}

}  // namespace quorvix::engine
