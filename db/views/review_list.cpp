#include "db/views/review_list.h"
#include "core/try.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <limits>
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
    QUORVIX_TRY(std::visit([&](const auto& v) { return st->bind(++index, v); }, value));
  }
  return st;
}

DbResult<std::int64_t> count_where(Connection& c, const ReviewWhere& where) {
  QUORVIX_TRY_LET(st, prepare_where(c, "SELECT count(*) FROM reviews r WHERE " + where.sql, where));
  QUORVIX_TRY(st.step());
  return st.get<std::int64_t>(0);
}

// Topic and count of every topic that the selected reviews carry, in query order.
DbResult<std::vector<std::pair<std::string, std::int64_t>>> topic_rows(Connection& c,
                                                                       const ReviewWhere& where) {
  QUORVIX_TRY_LET(
      st, prepare_where(c,
                        fmt::format("SELECT t.topic,count(*) FROM reviews r JOIN review_topics t "
                                    "ON t.review_id=r.id WHERE {} GROUP BY 1",
                                    where.sql),
                        where));
  std::vector<std::pair<std::string, std::int64_t>> rows;
  QUORVIX_TRY(each_row(st, [&](Statement& s) -> DbResult<void> {
    QUORVIX_TRY_LET(row, s.row<std::string, std::int64_t>());
    rows.emplace_back(std::move(std::get<0>(row)), std::get<1>(row));
    return {};
  }));
  return rows;
}

bool is_own_key(std::string_view key) { return key.starts_with(kOwnTopicPrefix); }

using TopicTally = std::map<std::string, std::int64_t, std::less<>>;

// Counts the pieces of a review's joined topics, `times` over, without splitting them into
// new strings.
void count_topics(std::string_view joined, TopicTally& tally, std::int64_t times = 1) {
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(joined.find(',', start), joined.size());
    const std::string_view topic = joined.substr(start, end - start);
    if (auto found = tally.find(topic); found != tally.end()) {
      found->second += times;
    } else {
      tally.emplace(topic, times);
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
  QUORVIX_TRY_LET(own, list_own_topics(conn));
  for (OwnTopic& topic : own) known.push_back({own_topic_key(topic.id), std::move(topic.name)});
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

// What one review adds to the star slots, the first day and its version, whether it was
// read from the file or from the parts kept in memory.
void count_review(std::int64_t stars, std::int64_t at, VersionTally* version, ReviewPage& page,
                  Figures& figures) {
  // Out-of-range star values share the end slots, so their counts add up.
  ++page.stars[static_cast<std::size_t>(5 - std::clamp<std::int64_t>(stars, 1, 5))];
  figures.oldest = figures.oldest ? std::min(*figures.oldest, at) : at;
  if (version) {
    version->last_at = version->count == 0 ? at : std::max(version->last_at, at);
    ++version->count;
    version->stars += stars;
  }
}

// One pass over the reviews the filter selects: the star slots of the page and the figures.
DbResult<Figures> tally_selected(Connection& c, const ReviewWhere& where, ReviewPage& page) {
  QUORVIX_TRY_LET(
      selected,
      prepare_where(c,
                    fmt::format("SELECT r.id,r.stars,r.version,r.at,(SELECT group_concat(topic) "
                                "FROM review_topics t WHERE t.review_id=r.id) FROM reviews r{} "
                                "WHERE {}",
                                where.full_text ? " NOT INDEXED" : "", where.sql),
                    where));
  Figures figures;
  QUORVIX_TRY(each_row(selected, [&](Statement& s) -> DbResult<void> {
    QUORVIX_TRY_LET(row, (s.row<std::int64_t, std::int64_t, std::optional<std::string>,
                                std::int64_t, std::optional<std::string>>()));
    auto& [id, stars, version, at, topics] = row;
    if (where.full_text) figures.keys.push_back({id, stars, at});
    count_review(stars, at, version ? &figures.versions[std::move(*version)] : nullptr, page,
                 figures);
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
  QUORVIX_TRY_LET(known, topic_names(c));
  for (const KnownTopic& topic : known) {
    auto counted = counts.find(topic.key);
    if (counted == counts.end()) continue;
    page.topics.push_back({topic.key, topic.label, counted->second, is_own_key(topic.key)});
  }
  std::ranges::stable_sort(page.topics, std::greater<>{}, &TopicCount::count);
  return {};
}

// Kept per app: each review's part in the figures, so that a few changed reviews are
// counted again in memory rather than in a pass over all of them. Changed rows are marked
// by review (reviews by id, topic marks by their review), and each changed review is read
// again and put back into the app that holds it now. Topic labels are read at each answer,
// so a write of own topics changes only the marks it writes. A write of another process
// drops every app.
constexpr std::string_view kReviews = "reviews";
constexpr int kReviewsIdColumn = 0;
constexpr std::string_view kReviewTopics = "review_topics";
constexpr int kReviewTopicsReviewColumn = 0;
// Beyond this many changed reviews, reading them one by one costs more than reading the
// apps again.
constexpr std::size_t kMaxReread = 2000;
// The distinct topic marks an app may carry and be kept: a bit each.
constexpr std::size_t kMaxMarks = 64;
constexpr std::int32_t kNoVersion = -1;

// The rows of an app's reviews and of one review: the key, stars, version, at and one
// topic mark a row, the marks of a review in rows that follow each other.
constexpr std::string_view kAppParts =
    "SELECT r.id,r.stars,r.version,r.at,t.topic FROM reviews r LEFT JOIN review_topics t "
    "ON t.review_id=r.id WHERE r.app_id=?1";
constexpr std::string_view kReviewParts =
    "SELECT r.app_id,r.stars,r.version,r.at,t.topic FROM reviews r LEFT JOIN review_topics t "
    "ON t.review_id=r.id WHERE r.id=?1";

// Texts an app's reviews share (versions, topic marks), each kept once and named by index.
struct Names {
  std::vector<std::string> texts;
  std::map<std::string, std::int32_t, std::less<>> index;

  // The text's index, added when new; none when `most` texts are kept already.
  std::optional<std::int32_t> of(std::string_view text, std::size_t most) {
    if (auto found = index.find(text); found != index.end()) return found->second;
    if (texts.size() >= most) return std::nullopt;
    const auto added = static_cast<std::int32_t>(texts.size());
    index.emplace(text, added);
    texts.emplace_back(text);
    return added;
  }
};

// One review's part in its app's figures.
struct KeptReview {
  std::int64_t id = 0, stars = 0, at = 0;
  std::int32_t version = kNoVersion;  // index in KeptApp::versions
  bool gone = false;                  // removed; the slot stays until the list is compacted
  std::uint64_t marks = 0;            // a bit per index in KeptApp::marks
};

// The figures of all of an app's reviews, as a listing without conditions shows them.
struct AppFigures {
  ReviewPage page;                     // total, average, stars, versions
  TopicTally topics;                   // named at each answer
  std::optional<std::int64_t> oldest;  // since is told in the local day of the answer
};

struct KeptApp {
  std::vector<KeptReview> reviews;  // in id order
  std::vector<KeptReview> arrived;  // put since the last settle, not after the last id
  std::size_t gone = 0;
  Names versions, marks;
  std::optional<AppFigures> figures;  // none after a change, until the next answer counts

  KeptReview* find(std::int64_t id) {
    auto at = std::ranges::lower_bound(reviews, id, {}, &KeptReview::id);
    return at != reviews.end() && at->id == id ? &*at : nullptr;
  }

  void remove(std::int64_t id) {
    KeptReview* review = find(id);
    if (review == nullptr || review->gone) return;
    review->gone = true;
    ++gone;
    figures.reset();
  }

  // After remove(id) in the same catch-up, so that an id is never held twice.
  void put(const KeptReview& review) {
    figures.reset();
    if (KeptReview* slot = find(review.id)) {
      if (slot->gone) --gone;
      *slot = review;
    } else if (reviews.empty() || reviews.back().id < review.id) {
      reviews.push_back(review);
    } else {
      arrived.push_back(review);
    }
  }

  // Back to id order, without the removed slots once they are many.
  void settle() {
    if (!arrived.empty()) {
      std::ranges::sort(arrived, {}, &KeptReview::id);
      const auto middle = static_cast<std::ptrdiff_t>(reviews.size());
      reviews.insert(reviews.end(), arrived.begin(), arrived.end());
      std::inplace_merge(reviews.begin(), reviews.begin() + middle, reviews.end(),
                         [](const KeptReview& a, const KeptReview& b) { return a.id < b.id; });
      arrived.clear();
    }
    if (gone > 64 && gone > reviews.size() / 4) {
      std::erase_if(reviews, [](const KeptReview& review) { return review.gone; });
      gone = 0;
    }
  }
};

// Reads the stars, version, at and topic mark of a row (columns 1 to 4) into the review;
// false when the app carries more distinct marks than can be kept.
DbResult<bool> read_part(const Statement& s, KeptApp& app, KeptReview& review) {
  QUORVIX_TRY_LET(row, (s.row<std::int64_t, std::int64_t, std::optional<std::string>, std::int64_t,
                              std::optional<std::string>>()));
  const auto& [key, stars, version, at, topic] = row;
  review.stars = stars;
  review.at = at;
  review.version =
      version ? *app.versions.of(*version, std::numeric_limits<std::size_t>::max()) : kNoVersion;
  if (!topic) return true;
  const std::optional<std::int32_t> mark = app.marks.of(*topic, kMaxMarks);
  if (!mark) return false;
  review.marks |= std::uint64_t{1} << *mark;
  return true;
}

// Every review of the app with its marks; none when it carries more marks than are kept.
DbResult<std::optional<KeptApp>> read_app(Connection& c, std::int64_t app_id) {
  QUORVIX_TRY_LET(st, c.prepare(kAppParts));
  QUORVIX_TRY(st.bind(1, app_id));
  KeptApp app;
  bool fits = true;
  QUORVIX_TRY(each_row(st, [&](Statement& s) -> DbResult<void> {
    QUORVIX_TRY_LET(id, s.get<std::int64_t>(0));
    if (app.reviews.empty() || app.reviews.back().id != id) app.reviews.push_back({.id = id});
    QUORVIX_TRY_LET(fit, read_part(s, app, app.reviews.back()));
    fits = fits && fit;
    return {};
  }));
  if (!fits) return std::nullopt;
  auto by_id = [](const KeptReview& a, const KeptReview& b) { return a.id < b.id; };
  if (!std::ranges::is_sorted(app.reviews, by_id)) std::ranges::stable_sort(app.reviews, by_id);
  // Rows of one review follow each other from the join; joined here should they not.
  std::size_t held = 0;
  for (const KeptReview& review : app.reviews) {
    if (held > 0 && app.reviews[held - 1].id == review.id) {
      app.reviews[held - 1].marks |= review.marks;
    } else {
      app.reviews[held++] = review;
    }
  }
  app.reviews.resize(held);
  app.reviews.shrink_to_fit();
  return app;
}

// The figures from the kept parts, counted as the pass over the file counts them.
AppFigures figures_of(const KeptApp& app) {
  AppFigures out;
  Figures figures;
  std::vector<VersionTally> versions(app.versions.texts.size());
  std::array<std::int64_t, kMaxMarks> marks{};
  for (const KeptReview& review : app.reviews) {
    if (review.gone) continue;
    VersionTally* version = review.version == kNoVersion
                                ? nullptr
                                : &versions[static_cast<std::size_t>(review.version)];
    count_review(review.stars, review.at, version, out.page, figures);
    for (std::uint64_t bits = review.marks; bits != 0; bits &= bits - 1) {
      ++marks[static_cast<std::size_t>(std::countr_zero(bits))];
    }
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    if (versions[i].count > 0) figures.versions.emplace(app.versions.texts[i], versions[i]);
  }
  // A mark counts as group_concat and count_topics count it: each piece between commas.
  for (std::size_t i = 0; i < app.marks.texts.size(); ++i) {
    if (marks[i] > 0) count_topics(app.marks.texts[i], figures.topics, marks[i]);
  }
  add_figures(figures, out.page);
  out.topics = std::move(figures.topics);
  out.oldest = figures.oldest;
  return out;
}

// Per app, the parts and figures of its last listing without conditions, kept because each
// first count is a pass over every review of the app while the review screen opens on that
// listing.
struct ReviewFiguresCache {
  std::once_flag tracking;
  std::mutex mutex;
  std::optional<std::uint64_t> generation;  // of writes no key vouches for
  std::uint64_t checked = 0;                // commits whose changed reviews are applied
  std::map<std::int64_t, KeptApp> apps;

  // Under the mutex: whether a read at these counters began before the state kept.
  bool older(std::uint64_t generation_now, std::uint64_t commit_now) const {
    return (generation && generation_now < *generation) || commit_now < checked;
  }

  // Under the mutex, inside the caller's read of the file, which sees exactly the commits
  // counted in `commit_now`: puts the reviews that writes since the last look changed back
  // as they are now, or drops every app after what no key vouches for or after too many
  // changes.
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
    db.changed_keys(kReviewTopics, checked, changed);
    checked = commit_now;
    if (apps.empty() || changed.empty()) return {};
    if (changed.size() > kMaxReread) {
      apps.clear();
      return {};
    }
    auto applied = put_back(c, changed);
    if (!applied) apps.clear();
    return applied;
  }

  DbResult<void> put_back(Connection& c, const std::unordered_set<std::int64_t>& changed) {
    for (auto& [app_id, app] : apps) {
      for (const std::int64_t id : changed) app.remove(id);
    }
    for (const std::int64_t id : changed) {
      QUORVIX_TRY_LET(st, c.prepare(kReviewParts));
      QUORVIX_TRY(st.bind(1, id));
      KeptReview review{.id = id};
      auto app = apps.end();
      bool fits = true;
      for (;;) {
        QUORVIX_TRY_LET(more, st.step());
        if (!more) break;
        if (app == apps.end()) {
          QUORVIX_TRY_LET(app_id, st.get<std::int64_t>(0));
          app = apps.find(app_id);
          if (app == apps.end()) break;
        }
        QUORVIX_TRY_LET(fit, read_part(st, app->second, review));
        fits = fits && fit;
      }
      if (app == apps.end()) continue;
      if (fits) {
        app->second.put(review);
      } else {
        apps.erase(app);
      }
    }
    for (auto& [app_id, app] : apps) app.settle();
    return {};
  }
};

// Whether the clause selects every review of the app, as a filter with no field does.
bool selects_all(const ReviewWhere& where, std::int64_t app_id) {
  const ReviewWhere all = review_where(ReviewFilter{}, app_id);
  return where.sql == all.sql && where.values == all.values;
}

// The page's figures from the kept ones, with the topics under their names of now.
DbResult<void> answer_from(Connection& c, const AppFigures& kept, ReviewPage& page) {
  page.total = kept.page.total;
  page.average = kept.page.average;
  page.stars = kept.page.stars;
  page.versions = kept.page.versions;
  if (kept.oldest) page.since = day_text(day_of(*kept.oldest));
  return add_topic_counts(c, kept.topics, page);
}

// How a listing reads: its snapshot, and the kept figures it may use or keep.
struct ListingRead {
  std::optional<ReadSnapshot> snapshot;
  bool keep = false;  // figures read now may be kept
  std::uint64_t generation = 0;
  std::uint64_t commit = 0;
  std::optional<AppFigures> kept;  // figures kept by an earlier read
};

// Begins the listing's read. Only a listing of every review of the app uses kept figures or
// keeps its own.
DbResult<ListingRead> begin_listing(Db& db, Db::ReadGuard& guard, ReviewFiguresCache& cache,
                                    const ReviewWhere& where, std::int64_t app_id) {
  Connection& c = *guard;
  ListingRead read;
  if (!selects_all(where, app_id)) {
    QUORVIX_TRY_LET(begun, ReadSnapshot::begin(c));
    read.snapshot.emplace(std::move(begun));
    return read;
  }
  std::call_once(cache.tracking, [&] {
    db.track_keys(kReviews, kReviewsIdColumn);
    db.track_keys(kReviewTopics, kReviewTopicsReviewColumn);
  });
  QUORVIX_TRY_LET(counted, db.begin_counted_read(guard, [&] {
    read.generation = db.outside_generation();
    read.commit = db.commits();
  }));
  read.snapshot.emplace(std::move(counted.snapshot));
  read.keep = counted.current;
  if (!read.keep) return read;
  std::lock_guard lock(cache.mutex);
  // A read that began before the kept state would find figures of writes it cannot see.
  read.keep = !cache.older(read.generation, read.commit);
  if (!read.keep) return read;
  QUORVIX_TRY(cache.catch_up(db, c, read.generation, read.commit));
  if (auto found = cache.apps.find(app_id); found != cache.apps.end()) {
    KeptApp& app = found->second;
    if (!app.figures) app.figures = figures_of(app);
    read.kept = *app.figures;
  }
  return read;
}

// Without a text condition the page is a short walk of the app's index.
DbResult<void> read_page_rows(Connection& c, const ReviewWhere& where, const SortOrder& order,
                              std::int64_t limit, std::int64_t offset, std::int64_t now,
                              ReviewPage& page) {
  QUORVIX_TRY_LET(
      rows, prepare_where(c,
                          fmt::format("{} WHERE {} ORDER BY {} LIMIT {} OFFSET {}", kReviewSelect,
                                      where.sql, order.sql, limit, offset),
                          where));
  QUORVIX_TRY_LET(reviews,
                  read_rows(rows, [&](const Statement& s) { return read_review(s, now); }));
  page.rows = std::move(reviews);
  return {};
}

// Reads the app's reviews whole for its figures and keeps them; false when the app has none.
DbResult<bool> answer_and_keep(Connection& c, ReviewFiguresCache& cache, const ListingRead& read,
                               std::int64_t app_id, ReviewPage& page) {
  QUORVIX_TRY_LET(app, read_app(c, app_id));
  if (!app) return false;
  app->figures = figures_of(*app);
  QUORVIX_TRY(answer_from(c, *app->figures, page));
  std::lock_guard lock(cache.mutex);
  // A read that began before changes another read has since applied keeps nothing: it may have
  // missed them.
  if (cache.generation == read.generation && read.commit >= cache.checked) {
    cache.apps.insert_or_assign(app_id, std::move(*app));
  }
  return true;
}

// The figures of the selected reviews, tallied in one pass. With a text condition the
// full-text matches lead that pass and give the page's order too, so the matching runs once
// and no review of the app is tested against them one by one.
DbResult<void> answer_from_tally(Connection& c, const ReviewWhere& where, const SortOrder& order,
                                 std::int64_t limit, std::int64_t offset, std::int64_t now,
                                 ReviewPage& page) {
  QUORVIX_TRY_LET(figures, tally_selected(c, where, page));
  if (where.full_text && std::cmp_less(offset, figures.keys.size())) {
    auto& keys = figures.keys;
    const auto first = keys.begin() + offset;
    const auto last = keys.end() - first > limit ? first + limit : keys.end();
    std::ranges::partial_sort(keys.begin(), last, keys.end(), order.before);
    for (auto key = first; key != last; ++key) {
      QUORVIX_TRY_LET(review, review_by_id(c, key->id, now));
      if (review) page.rows.push_back(std::move(*review));
    }
  }
  add_figures(figures, page);
  return add_topic_counts(c, figures.topics, page);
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
  QUORVIX_TRY_LET(read, begin_listing(db, guard, cache, where, app_id));

  ReviewPage page;
  if (!where.full_text) QUORVIX_TRY(read_page_rows(c, where, order, limit, offset, now, page));
  if (read.kept) {
    QUORVIX_TRY(answer_from(c, *read.kept, page));
    return page;
  }
  if (read.keep) {
    QUORVIX_TRY_LET(answered, answer_and_keep(c, cache, read, app_id, page));
    if (answered) return page;
  }
  QUORVIX_TRY(answer_from_tally(c, where, order, limit, offset, now, page));
  return page;
}

DbResult<ReviewCounts> review_counts(Db& db, std::span<const std::int64_t> app_ids,
                                     const ReviewFilter& filter) {
  Db::ReadGuard guard = db.read_connection();
  Connection& c = *guard;
  QUORVIX_TRY(ReadSnapshot::begin(c));
  ReviewCounts answer;
  answer.lang = filter.lang.value_or("en");
  QUORVIX_TRY_LET(known, topic_names(c));
  std::map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < known.size(); ++i) index.emplace((known)[i].key, i);

  ReviewFilter read_filter = filter;
  read_filter.topic.reset();
  read_filter.stars.clear();
  ReviewFilter low_filter = filter;
  low_filter.topic.reset();

  for (const std::int64_t app_id : app_ids) {
    AppTopicCounts app;
    QUORVIX_TRY_LET(read, count_where(c, review_where(read_filter, app_id)));
    app.read = read;
    const ReviewWhere low_where = review_where(low_filter, app_id);
    QUORVIX_TRY_LET(low, count_where(c, low_where));
    app.low = low;
    app.counts.assign(known.size(), 0);
    QUORVIX_TRY_LET(topics, topic_rows(c, low_where));
    for (const auto& [topic, count] : topics) {
      if (auto at = index.find(topic); at != index.end()) app.counts[at->second] = count;
    }
    QUORVIX_TRY_LET(record, app_by_id_in(c, app_id));
    app.app = std::move(record);
    answer.apps.push_back(std::move(app));
  }

  std::vector<std::int64_t> sums(known.size(), 0);
  for (const AppTopicCounts& app : answer.apps) {
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += app.counts[i];
  }
  std::vector<std::size_t> order(known.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return sums[a] > sums[b]; });
  for (const std::size_t i : order) {
    answer.topics.push_back(
        {(known)[i].key, (known)[i].label, sums[i], is_own_key((known)[i].key)});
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
