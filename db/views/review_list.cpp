#include "db/views/review_list.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_set>

#include "core/topics.h"
#include "db/day.h"
#include "db/observations/review_topics.h"
#include "db/rows.h"
#include "db/views/keyword_table.h"

namespace quorvix::db {

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 5'000;
constexpr std::size_t kVersionsShown = 12;

// What the listing's order looks at of each selected review.
struct SortKey {
  std::int64_t id = 0, stars = 0, at = 0;
};

// Each order in SQL and, for listings led by the full-text matches, in memory; equal
// reviews keep id order.
struct SortOrder {
  std::string_view name;
  std::string_view sql;
  bool (*before)(const SortKey&, const SortKey&);
};
constexpr SortOrder kNewestFirst{"newest", "r.at DESC", [](const SortKey& a, const SortKey& b) {
                                   return a.at != b.at ? a.at > b.at : a.id < b.id;
                                 }};
constexpr std::array kSortOrders = {
    SortOrder{"highest", "r.stars DESC,r.at DESC",
              [](const SortKey& a, const SortKey& b) {
                if (a.stars != b.stars) return a.stars > b.stars;
                return a.at != b.at ? a.at > b.at : a.id < b.id;
              }},
    SortOrder{"lowest", "r.stars,r.at DESC",
              [](const SortKey& a, const SortKey& b) {
                if (a.stars != b.stars) return a.stars < b.stars;
                return a.at != b.at ? a.at > b.at : a.id < b.id;
              }},
    SortOrder{"oldest", "r.at",
              [](const SortKey& a, const SortKey& b) {
                return a.at != b.at ? a.at < b.at : a.id < b.id;
              }},
};

const SortOrder& order_of(const std::optional<std::string>& sort) {
  if (sort) {
    for (const SortOrder& order : kSortOrders) {
      if (order.name == *sort) return order;
    }
  }
  return kNewestFirst;
}

// The statement with the clause's values bound to its "?" in order.
DbResult<Statement> prepare_where(Connection& c, const std::string& sql, const ReviewWhere& where) {
  auto st = c.prepare(sql);
  if (!st) return st;
  int index = 0;
  for (const auto& value : where.values) {
    auto bound = std::visit([&](const auto& v) { return st->bind(++index, v); }, value);
    if (!bound) return std::unexpected(std::move(bound.error()));
  }
  return st;
}

DbResult<std::int64_t> count_where(Connection& c, const ReviewWhere& where) {
  auto st = prepare_where(c, "SELECT count(*) FROM reviews r WHERE " + where.sql, where);
  if (!st) return std::unexpected(std::move(st.error()));
  auto more = st->step();
  if (!more) return std::unexpected(std::move(more.error()));
  return st->get<std::int64_t>(0);
}

// Topic and count of every topic that the selected reviews carry, in query order.
DbResult<std::vector<std::pair<std::string, std::int64_t>>> topic_rows(Connection& c,
                                                                       const ReviewWhere& where) {
  auto st = prepare_where(c,
                          fmt::format("SELECT t.topic,count(*) FROM reviews r JOIN review_topics t "
                                      "ON t.review_id=r.id WHERE {} GROUP BY 1",
                                      where.sql),
                          where);
  if (!st) return std::unexpected(std::move(st.error()));
  std::vector<std::pair<std::string, std::int64_t>> rows;
  QUORVIX_DB_TRY(each_row(*st, [&](Statement& s) -> DbResult<void> {
    auto row = s.row<std::string, std::int64_t>();
    if (!row) return std::unexpected(std::move(row.error()));
    rows.emplace_back(std::move(std::get<0>(*row)), std::get<1>(*row));
    return {};
  }));
  return rows;
}

bool is_own_key(std::string_view key) { return key.starts_with(kOwnTopicPrefix); }

using TopicTally = std::map<std::string, std::int64_t, std::less<>>;

// Counts the pieces of a review's joined topics without splitting them into new strings.
void count_topics(std::string_view joined, TopicTally& tally) {
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(joined.find(',', start), joined.size());
    const std::string_view topic = joined.substr(start, end - start);
    if (auto found = tally.find(topic); found != tally.end()) {
      ++found->second;
    } else {
      tally.emplace(topic, 1);
    }
    if (end == joined.size()) return;
    start = end + 1;
  }
}

}  // namespace

ReviewWhere review_where(const ReviewFilter& filter, std::int64_t app_id) {
  std::vector<std::string> conditions;
  ReviewWhere where;
  conditions.emplace_back("r.app_id=?");
  where.values.emplace_back(app_id);
  if (filter.country) {
    conditions.emplace_back("r.country=?");
    where.values.emplace_back(*filter.country);
  }
  if (!filter.stars.empty() && filter.stars.size() <= 4) {
    // Bound like every other value, one "?" a star value.
    std::string marks = "?";
    for (std::size_t i = 1; i < filter.stars.size(); ++i) marks += ",?";
    conditions.push_back(fmt::format("r.stars IN ({})", marks));
    for (const std::int64_t stars : filter.stars) where.values.emplace_back(stars);
  }
  if (filter.version) {
    conditions.emplace_back("r.version=?");
    where.values.emplace_back(*filter.version);
  }
  if (filter.lang) {
    conditions.emplace_back("r.lang=?");
    where.values.emplace_back(*filter.lang);
  }
  if (filter.topic) {
    conditions.emplace_back(
        "EXISTS (SELECT 1 FROM review_topics t WHERE t.review_id=r.id AND t.topic=?)");
    where.values.emplace_back(*filter.topic);
  }
  if (filter.text) {
    std::string query = review_match_query(*filter.text);
    if (!query.empty()) {
      conditions.emplace_back("r.id IN (SELECT rowid FROM review_text WHERE review_text MATCH ?)");
      where.values.emplace_back(std::move(query));
      where.full_text = true;
    }
  }
  if (filter.newest) {
    conditions.emplace_back(
        "r.id IN (SELECT id FROM reviews WHERE app_id=? ORDER BY at DESC LIMIT ?)");
    where.values.emplace_back(app_id);
    where.values.emplace_back(*filter.newest);
  }
  where.sql = fmt::format("{}", fmt::join(conditions, " AND "));
  return where;
}

DbResult<std::vector<KnownTopic>> topic_names(Connection& conn) {
  std::vector<KnownTopic> known;
  if (const std::vector<core::Topic>* builtin = core::topics_for("en")) {
    for (const core::Topic& topic : *builtin) known.push_back({topic.id, topic.label});
  }
  auto own = list_own_topics(conn);
  if (!own) return std::unexpected(std::move(own.error()));
  for (OwnTopic& topic : *own) known.push_back({own_topic_key(topic.id), std::move(topic.name)});
  return known;
}

namespace {

struct VersionTally {
  std::int64_t count = 0, stars = 0, last_at = 0;
};

// What one pass over the selected reviews counts, besides the stars of the page.
struct Figures {
  std::map<std::string, VersionTally, std::less<>> versions;
  TopicTally topics;
  std::optional<std::int64_t> oldest;
  std::vector<SortKey> keys;  // with a text condition: every match, for the page's order
};

// One pass over the reviews the filter selects: the star slots of the page and the figures.
DbResult<Figures> tally_selected(Connection& c, const ReviewWhere& where, ReviewPage& page) {
  QUORVIX_DB_TRY_LET(
      selected,
      prepare_where(c,
                    fmt::format("SELECT r.id,r.stars,r.version,r.at,(SELECT group_concat(topic) "
                                "FROM review_topics t WHERE t.review_id=r.id) FROM reviews r{} "
                                "WHERE {}",
                                where.full_text ? " NOT INDEXED" : "", where.sql),
                    where));
  Figures figures;
  QUORVIX_DB_TRY(each_row(selected, [&](Statement& s) -> DbResult<void> {
    QUORVIX_DB_TRY_LET(row, (s.row<std::int64_t, std::int64_t, std::optional<std::string>,
                                   std::int64_t, std::optional<std::string>>()));
    auto& [id, stars, version, at, topics] = row;
    if (where.full_text) figures.keys.push_back({id, stars, at});
    // Out-of-range star values share the end slots, so their counts add up.
    ++page.stars[static_cast<std::size_t>(5 - std::clamp<std::int64_t>(stars, 1, 5))];
    figures.oldest = figures.oldest ? std::min(*figures.oldest, at) : at;
    if (version) {
      auto [tally, added] = figures.versions.try_emplace(std::move(*version));
      VersionTally& v = tally->second;
      v.last_at = added ? at : std::max(v.last_at, at);
      ++v.count;
      v.stars += stars;
    }
    if (topics) count_topics(*topics, figures.topics);
    return {};
  }));
  return figures;
}

// The total, average, first day and the most recent versions from the tally.
void add_figures(const Figures& figures, ReviewPage& page) {
  for (const std::int64_t count : page.stars) page.total += count;
  if (page.total >= 1) {
    std::int64_t sum = 0;
    for (std::size_t slot = 0; slot < page.stars.size(); ++slot) {
      sum += static_cast<std::int64_t>(5 - slot) * page.stars[slot];
    }
    page.average = static_cast<double>(sum) / static_cast<double>(page.total);
  }
  if (figures.oldest) page.since = day_text(day_of(*figures.oldest));

  std::vector<std::pair<const std::string*, const VersionTally*>> by_recency;
  for (const auto& [version, tally] : figures.versions) by_recency.emplace_back(&version, &tally);
  std::ranges::stable_sort(by_recency, std::greater<>{},
                           [](const auto& v) { return v.second->last_at; });
  if (by_recency.size() > kVersionsShown) by_recency.resize(kVersionsShown);
  for (const auto& [version, tally] : by_recency) {
    page.versions.push_back(
        {*version, tally->count,
         static_cast<double>(tally->stars) / static_cast<double>(tally->count)});
  }
}

// The counted topics under their names, most counted first.
DbResult<void> add_topic_counts(Connection& c, const TopicTally& counts, ReviewPage& page) {
  QUORVIX_DB_TRY_LET(known, topic_names(c));
  for (const KnownTopic& topic : known) {
    auto counted = counts.find(topic.key);
    if (counted == counts.end()) continue;
    page.topics.push_back({topic.key, topic.label, counted->second, is_own_key(topic.key)});
  }
  std::ranges::stable_sort(page.topics, std::greater<>{}, &TopicCount::count);
  return {};
}

// The rows the figures read are marked per app: reviews by their app, topic marks by their
// review, whose app is looked up. A write of own topics, whose names are the topic labels,
// drops every app's kept figures, as does a write of another process.
constexpr std::string_view kReviews = "reviews";
constexpr int kReviewsAppColumn = 1;
constexpr std::string_view kReviewTopics = "review_topics";
constexpr int kReviewTopicsReviewColumn = 0;
constexpr std::array<std::string_view, 1> kAllAppsTables = {"own_topics"};
// Beyond this many changed topic marks, looking up their apps costs more than reading again.
constexpr std::size_t kMaxLookedUp = 1000;

// The figures of all of an app's reviews, as a listing without conditions shows them.
struct AppFigures {
  ReviewPage page;                     // without rows and since
  std::optional<std::int64_t> oldest;  // since is told in the local day of the answer
};

// Per app, the figures of its last listing without conditions, kept because each one is a
// pass over every review of the app while the review screen opens on that listing.
struct ReviewFiguresCache {
  std::once_flag tracking;
  std::mutex mutex;
  std::optional<std::uint64_t> generation;  // of kAllAppsTables
  std::uint64_t checked = 0;                // commits whose changed apps are dropped
  std::map<std::int64_t, AppFigures> apps;

  // Under the mutex: whether a read at these counters began before the state kept.
  bool older(std::uint64_t generation_now, std::uint64_t commit_now) const {
    return (generation && generation_now < *generation) || commit_now < checked;
  }

  // Under the mutex: drops the apps that writes since the last look changed, or every app
  // after what no per-app mark vouches for.
  DbResult<void> catch_up(const Db& db, Connection& c, std::uint64_t generation_now,
                          std::uint64_t commit_now) {
    if (generation != generation_now) {
      apps.clear();
      generation = generation_now;
      checked = commit_now;
      return {};
    }
    if (checked >= commit_now) return {};
    std::unordered_set<std::int64_t> changed;
    db.changed_keys(kReviews, checked, changed);
    std::unordered_set<std::int64_t> marked;
    db.changed_keys(kReviewTopics, checked, marked);
    if (marked.size() > kMaxLookedUp) {
      apps.clear();
    } else if (!marked.empty()) {
      // A review gone since has its app among the changed reviews already.
      for (const std::int64_t review_id : marked) {
        QUORVIX_DB_TRY_LET(app, c.query_optional<std::int64_t>(
                                    "SELECT app_id FROM reviews WHERE id=?1", review_id));
        if (app) changed.insert(*app);
      }
    }
    for (const std::int64_t app : changed) apps.erase(app);
    checked = commit_now;
    return {};
  }
};

// Whether the clause selects every review of the app, as a filter with no field does.
bool selects_all(const ReviewWhere& where, std::int64_t app_id) {
  const ReviewWhere all = review_where(ReviewFilter{}, app_id);
  return where.sql == all.sql && where.values == all.values;
}

// Everything of a page but its rows and first day.
void copy_figures(const ReviewPage& from, ReviewPage& to) {
  to.total = from.total;
  to.average = from.average;
  to.stars = from.stars;
  to.versions = from.versions;
  to.topics = from.topics;
}

void keep_figures(ReviewFiguresCache& cache, std::uint64_t generation, std::uint64_t commit,
                  std::int64_t app_id, const ReviewPage& page, std::optional<std::int64_t> oldest) {
  std::lock_guard lock(cache.mutex);
  // A read that began before changes another read has since dropped keeps nothing: it may
  // have missed them.
  if (cache.generation != generation || commit < cache.checked) return;
  AppFigures& kept = cache.apps[app_id];
  copy_figures(page, kept.page);
  kept.oldest = oldest;
}

}  // namespace

DbResult<ReviewPage> list_reviews(Db& db, std::int64_t app_id, const ReviewFilter& filter,
                                  std::int64_t now) {
  const ReviewWhere where = review_where(filter, app_id);
  const std::int64_t limit = filter.limit <= 0 ? kDefaultLimit : std::min(filter.limit, kMaxLimit);
  const std::int64_t offset = std::max<std::int64_t>(filter.offset, 0);
  const SortOrder& order = order_of(filter.sort);
  Db::ReadGuard guard = db.read_connection();
  Connection& c = *guard;
  ReviewFiguresCache& cache = db.attachment<ReviewFiguresCache>();
  bool keep = false;
  std::uint64_t generation = 0;
  std::uint64_t commit = 0;
  std::optional<AppFigures> kept;
  std::optional<ReadSnapshot> snapshot;
  if (selects_all(where, app_id)) {
    std::call_once(cache.tracking, [&] {
      db.track_keys(kReviews, kReviewsAppColumn);
      db.track_keys(kReviewTopics, kReviewTopicsReviewColumn);
    });
    QUORVIX_DB_TRY_LET(read, db.begin_counted_read(guard, [&] {
      generation = db.generation(kAllAppsTables);
      commit = db.commits();
    }));
    snapshot.emplace(std::move(read.snapshot));
    keep = read.current;
    if (keep) {
      std::lock_guard lock(cache.mutex);
      // A read that began before the kept state would find figures of writes it cannot see.
      keep = !cache.older(generation, commit);
      if (keep) {
        QUORVIX_DB_TRY(cache.catch_up(db, c, generation, commit));
        if (auto found = cache.apps.find(app_id); found != cache.apps.end()) kept = found->second;
      }
    }
  } else {
    QUORVIX_DB_TRY_LET(begun, ReadSnapshot::begin(c));
    snapshot.emplace(std::move(begun));
  }
  ReviewPage page;

  // Without a text condition the page is a short walk of the app's index. With one, the
  // full-text matches lead a single pass that gives the figures and the order of the page,
  // so the matching runs once and no review of the app is tested against them one by one.
  if (!where.full_text) {
    QUORVIX_DB_TRY_LET(
        rows, prepare_where(c,
                            fmt::format("{} WHERE {} ORDER BY {} LIMIT {} OFFSET {}", kReviewSelect,
                                        where.sql, order.sql, limit, offset),
                            where));
    QUORVIX_DB_TRY_LET(reviews,
                       read_rows(rows, [&](const Statement& s) { return read_review(s, now); }));
    page.rows = std::move(reviews);
  }
  if (kept) {
    copy_figures(kept->page, page);
    if (kept->oldest) page.since = day_text(day_of(*kept->oldest));
    return page;
  }

  QUORVIX_DB_TRY_LET(figures, tally_selected(c, where, page));
  if (where.full_text && std::cmp_less(offset, figures.keys.size())) {
    auto& keys = figures.keys;
    const auto first = keys.begin() + offset;
    const auto last = keys.end() - first > limit ? first + limit : keys.end();
    std::ranges::partial_sort(keys.begin(), last, keys.end(), order.before);
    for (auto key = first; key != last; ++key) {
      QUORVIX_DB_TRY_LET(review, review_by_id(c, key->id, now));
      if (review) page.rows.push_back(std::move(*review));
    }
  }
  add_figures(figures, page);
  QUORVIX_DB_TRY(add_topic_counts(c, figures.topics, page));
  if (keep) keep_figures(cache, generation, commit, app_id, page, figures.oldest);
  return page;
}

DbResult<ReviewCounts> review_counts(Db& db, std::span<const std::int64_t> app_ids,
                                     const ReviewFilter& filter) {
  Db::ReadGuard guard = db.read_connection();
  Connection& c = *guard;
  auto snapshot = ReadSnapshot::begin(c);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  ReviewCounts answer;
  answer.lang = filter.lang.value_or("en");
  auto known = topic_names(c);
  if (!known) return std::unexpected(std::move(known.error()));
  std::map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < known->size(); ++i) index.emplace((*known)[i].key, i);

  ReviewFilter read_filter = filter;
  read_filter.topic.reset();
  read_filter.stars.clear();
  ReviewFilter low_filter = filter;
  low_filter.topic.reset();

  for (const std::int64_t app_id : app_ids) {
    AppTopicCounts app;
    auto read = count_where(c, review_where(read_filter, app_id));
    if (!read) return std::unexpected(std::move(read.error()));
    app.read = *read;
    const ReviewWhere low_where = review_where(low_filter, app_id);
    auto low = count_where(c, low_where);
    if (!low) return std::unexpected(std::move(low.error()));
    app.low = *low;
    app.counts.assign(known->size(), 0);
    auto topics = topic_rows(c, low_where);
    if (!topics) return std::unexpected(std::move(topics.error()));
    for (const auto& [topic, count] : *topics) {
      if (auto at = index.find(topic); at != index.end()) app.counts[at->second] = count;
    }
    auto record = app_by_id_in(c, app_id);
    if (!record) return std::unexpected(std::move(record.error()));
    app.app = std::move(*record);
    answer.apps.push_back(std::move(app));
  }

  std::vector<std::int64_t> sums(known->size(), 0);
  for (const AppTopicCounts& app : answer.apps) {
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += app.counts[i];
  }
  std::vector<std::size_t> order(known->size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
  for (const std::size_t i : order) {
    answer.topics.push_back(
        {(*known)[i].key, (*known)[i].label, sums[i], is_own_key((*known)[i].key)});
  }
  for (AppTopicCounts& app : answer.apps) {
    std::vector<std::int64_t> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) sorted.push_back(app.counts[i]);
    app.counts = std::move(sorted);
  }
  const std::vector<core::Topic>* builtin = core::topics_for(answer.lang);
  answer.has_topics = builtin != nullptr && !builtin->empty();
  return answer;
}

void to_json(nlohmann::ordered_json& j, const TopicCount& count) {
  j = nlohmann::ordered_json{
      {"id", count.id}, {"name", count.name}, {"count", count.count}, {"own", count.own}};
}

void to_json(nlohmann::ordered_json& j, const VersionCount& count) {
  j = nlohmann::ordered_json{
      {"version", count.version}, {"count", count.count}, {"average", count.average}};
}

void to_json(nlohmann::ordered_json& j, const ReviewPage& page) {
  j = nlohmann::ordered_json{
      {"rows", page.rows},
      {"total", page.total},
      {"average", page.average ? nlohmann::ordered_json(*page.average) : nullptr},
      {"stars", page.stars},
      {"since", page.since ? nlohmann::ordered_json(*page.since) : nullptr},
      {"versions", page.versions},
      {"topics", page.topics},
  };
}

void to_json(nlohmann::ordered_json& j, const AppTopicCounts& counts) {
  j = nlohmann::ordered_json{
      {"app", nlohmann::ordered_json(nlohmann::json(counts.app))},
      {"read", counts.read},
      {"low", counts.low},
      {"counts", counts.counts},
  };
}

void to_json(nlohmann::ordered_json& j, const ReviewCounts& counts) {
  j = nlohmann::ordered_json{
      {"topics", counts.topics},
      {"apps", counts.apps},
      {"lang", counts.lang},
      {"hasTopics", counts.has_topics},
  };
}

}  // namespace quorvix::db
