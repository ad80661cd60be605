/*
 * Gathers keyword proposals for one product and country from stored results, the pool, the rivals'
 * store names and stored suggestions, merges them by norm with their reasons, and returns them
 * ranked. App position ties the steps together: the apps, their ids, the places of a row and the
 * pool's lists share one index, with the product's own app at 0 when it has one. A failed read of
 * a source or a failed queueing ends the work with an error, while a pool request that fails only
 * adds nothing.
 */
#include "engine/research/discover.h"
#include "core/try.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/ascii.h"
#include "core/title_words.h"
#include "core/unicode.h"
#include "db/library/library.h"
#include "db/library/pages.h"
#include "db/observations/suggestions.h"
#include "engine/error.h"
#include "engine/planning/job_builders.h"
#include "engine/research/pool_keywords.h"
#include "engine/research/research.h"
#include "engine/research/store_country.h"

namespace quorvix::engine {

using nlohmann::json;

namespace {

// The two lists have equal length and order, so a position in one names the same app in the other.
struct DiscoverApps {
  std::vector<db::App> apps;
  std::vector<std::uint64_t> ids;  // the App Store ids the stored results name
  bool own = false;                // the first app is the product's own
};

DiscoverApps discover_apps(const db::Product& product) {
  DiscoverApps out;
  auto add = [&](const db::App& app) {
    // A key that is not a decimal number becomes id 0 instead of being skipped, which would shift
    // the positions of all later apps.
    out.ids.push_back(core::parse_decimal(app.key).value_or(0));
    out.apps.push_back(app);
  };
  if (product.ios) {
    out.own = true;
    add(*product.ios);
  }
  for (const db::Rival& rival : product.rivals) {
    // Rivals without an iOS app take no position, so a position here is not an index into
    // product.rivals.
    if (rival.ios) add(*rival.ios);
  }
  return out;
}

// The pool's lists of the first apps, by app position; each asked at the same time.
std::vector<PoolKeywords> ask_pool(Engine& engine, const std::vector<db::App>& apps,
                                   std::string_view country) {
  const std::size_t asked = std::min(apps.size(), kPoolApps);
  // Sized in full before a thread starts, as growing it later would move elements that threads are
  // writing to.
  std::vector<PoolKeywords> lists(asked);
  std::vector<std::jthread> tasks;
  tasks.reserve(asked);
  for (std::size_t i = 0; i < asked; ++i) {
    tasks.emplace_back([&, i] {
      // An exception that left a thread's function would end the whole program.
      try {
        auto [index, list] = pool_app_keywords(engine, i, apps[i].key, country);
        lists[index] = std::move(list);
      } catch (...) {
        // An abnormal end gives nothing, as a failure does.
      }
    });
  }
  // The threads refer to lists and to the arguments, so they must finish before the function
  // returns.
  tasks.clear();  // joins them all
  return lists;
}

// A popularity that is not known ranks level with a known 0.
std::int64_t known_value(const db::Popularity& popularity) {
  return popularity.state == db::PopularityState::Known ? popularity.value : 0;
}

}  // namespace

void CandidateCollector::add(std::string_view text, std::string_view reason) {
  std::string key = core::keyword_norm(text);
  // The length is counted in code points of the norm, not bytes, so 60 accented letters still
  // pass.
  if (key.empty() || core::code_point_count(key) > kCandidateMaxChars || skip_.contains(key)) {
    return;
  }
  // A later text with the same norm adds at most a new reason; the first spelling stays.
  auto [entry, made] = candidates_.try_emplace(std::move(key));
  if (made) entry->second.text = std::string(core::trim_white_space(text));
  std::vector<std::string>& why = entry->second.why;
  if (std::ranges::find(why, reason) == why.end()) why.emplace_back(reason);
}

void to_json(json& j, const DiscoverRow& row) {
  json places = json::array();
  // A null place means the keyword was not checked, and 0 that it was checked without finding the
  // app.
  for (const auto& place : row.places) places.push_back(place ? json(*place) : json(nullptr));
  j = json{{"difficulty", row.difficulty ? json(*row.difficulty) : json(nullptr)},
           {"places", std::move(places)},
           {"popularity", row.popularity},
           {"queryId", row.query_id ? json(*row.query_id) : json(nullptr)},
           {"text", row.text},
           {"why", row.why}};
}

void to_json(json& j, const Discovery& discovery) {
  j = json{{"apps", discovery.apps}, {"reading", discovery.reading}, {"rows", discovery.rows}};
}

// The pointers lead into the caller's rows, which must stay alive and unmoved while the index is
// in use.
std::map<std::string, const db::PlaceRow*> index_candidates(std::span<const db::PlaceRow> checked) {
  std::map<std::string, const db::PlaceRow*> index;
  for (const db::PlaceRow& row : checked) index[core::keyword_norm(row.text)] = &row;
  return index;
}

std::vector<DiscoverRow> candidate_rows(const std::map<std::string, Candidate>& candidates,
                                        const std::map<std::string, const db::PlaceRow*>& index,
                                        std::size_t apps, db::Db& db, std::string_view country) {
  std::vector<DiscoverRow> rows;
  rows.reserve(candidates.size());
  for (const auto& [key, candidate] : candidates) {
    DiscoverRow row;
    row.text = candidate.text;
    row.why = candidate.why;
    row.places.assign(apps, std::nullopt);
    if (auto found = index.find(key); found != index.end()) {
      const db::PlaceRow& checked = *found->second;
      row.query_id = checked.query_id;
      row.difficulty = checked.difficulty;
      for (std::size_t i = 0; i < apps; ++i) {
        // Once a query was checked, a missing place turns into 0, even past the end of its list.
        // With three apps and stored places of 4 and none, the row gets 4, 0, 0; an unchecked
        // candidate keeps three nulls.
        row.places[i] = i < checked.places.size() ? checked.places[i].value_or(0) : 0;
      }
    }
    row.popularity = db::popularity_of_text(db, country, candidate.text).value_or(db::Popularity{});
    rows.push_back(std::move(row));
  }
  return rows;
}

// Each rule decides only when those before it tie: popularity 30 with one reason comes before 20
// with three. A missing difficulty counts as 101 and so follows a 100.
void sort_rows(std::vector<DiscoverRow>& rows) {
  std::ranges::stable_sort(rows, [](const DiscoverRow& a, const DiscoverRow& b) {
    const std::int64_t pa = known_value(a.popularity), pb = known_value(b.popularity);
    if (pa != pb) return pa > pb;
    if (a.why.size() != b.why.size()) return a.why.size() > b.why.size();
    const std::int64_t da = a.difficulty.value_or(kNoDifficulty);
    const std::int64_t db = b.difficulty.value_or(kNoDifficulty);
    if (da != db) return da < db;
    return a.text < b.text;
  });
}

std::expected<Discovery, ApiError> discover(Engine& engine, std::int64_t product_id,
                                            std::string_view country, core::Platform platform) {
  const StoreCountry where = store_country(country);
  QUORVIX_TRY_LET(product, from_db(db::product(*engine.db, product_id)));
  DiscoverApps apps = discover_apps(product);
  QUORVIX_TRY_LET(tracked, from_db(db::tracked_norms(*engine.db, product_id, where.key)));

  // A country outside the table goes into no address.
  std::vector<PoolKeywords> pool;
  if (where.known) pool = ask_pool(engine, apps.apps, where.key);

  // The collector keeps a reference to the tracked set, which therefore has to outlive it.
  CandidateCollector collector(tracked);
  QUORVIX_TRY_LET(checked, from_db(db::latest_in_place(*engine.db, where.key, platform, apps.ids)));
  // Rivals start after the product's own app, or at 0 when there is none.
  const std::size_t first_rival = apps.own ? 1 : 0;
  for (const db::PlaceRow& row : checked) {
    if (apps.own && !row.places.empty() && row.places[0]) collector.add(row.text, "yours");
    for (std::size_t i = first_rival; i < row.places.size(); ++i) {
      if (row.places[i]) {
        collector.add(row.text, "rivals");
        break;
      }
    }
  }
  // The pool was asked for the first apps only, in the same order, so position 0 is the product's
  // own app here too.
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const bool yours = apps.own && i == 0;
    for (const auto& [keyword, rank] : pool[i]) collector.add(keyword, yours ? "yours" : "rivals");
  }
  for (const db::Rival& rival : product.rivals) {
    if (!rival.ios) continue;
    QUORVIX_TRY_LET(page, from_db(db::stored_page(*engine.db, rival.ios->id, where.key)));
    // A rival whose page is not stored for this country is passed over; nothing is fetched here.
    if (!page) continue;
    const core::AppInfo& info = (page)->info;
    for (const std::string& word : core::title_words(info.name, info.subtitle.value_or(""))) {
      collector.add(word, "text");
    }
  }
  QUORVIX_TRY_LET(recent, from_db(db::recent_suggestions(*engine.db, where.key)));
  for (const auto& [start, list] : recent) {
    // Stored suggestions belong to the country, not to a product, so those that follow another
    // product's keywords are left out.
    if (!tracked.contains(start)) continue;
    for (const std::string& suggestion : list) collector.add(suggestion, "store");
  }

  // The same norms every time, whatever the set's own order.
  std::vector<std::string> norms(tracked.begin(), tracked.end());
  std::ranges::sort(norms);
  // Sorting first makes the cut repeatable: with 50 tracked keywords the same 40 are considered on
  // every call, and the other ten get no job.
  if (norms.size() > kDiscoverHintJobs) norms.resize(kDiscoverHintJobs);
  std::vector<db::NewJob> jobs;
  if (where.known) {
    for (const std::string& norm : norms) {
      QUORVIX_TRY_LET(fresh, from_db(db::fresh_suggestions(*engine.db, where.key, norm,
                                                           kSuggestionsFreshSecs, engine.clock())));
      // Only keywords without fresh suggestions are queued. Their results are not part of this
      // answer, which uses what was stored before.
      if (!fresh) jobs.push_back(hints_job(norm, where.key));
    }
  }
  if (auto queued = queue_jobs(engine, jobs, RunKind::NoRun); !queued) {
    return std::unexpected(std::move(queued.error()));
  }

  Discovery out;
  out.reading = !jobs.empty();
  // The index points into checked, and the number of apps is read here, before the list is moved
  // out below.
  out.rows = candidate_rows(collector.candidates(), index_candidates(checked), apps.apps.size(),
                            *engine.db, where.key);
  sort_rows(out.rows);
  // Cutting after the sort drops the lowest ranked rows.
  if (out.rows.size() > kDiscoverRows) out.rows.resize(kDiscoverRows);
  out.apps = std::move(apps.apps);
  return out;
}

}  // namespace quorvix::engine
