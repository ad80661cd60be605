/*
 * Turns the differences found by a check into alert events and stores them for later delivery.
 * Each rule compares before and after, picks the products concerned and adds events to an
 * AlertBatch, which writes them together when the rule ends. Thresholds and channels come from the
 * settings, and an event whose rule has no channel switched on is not stored. The key of an event,
 * extended by the local day, limits repeats to one a day. Sending is not done here: the rows wait
 * with their channels until the delivery picks them up.
 */
#include "engine/alerts/alert_rules.h"
#include "core/try.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/norm.h"
#include "core/unicode.h"
#include "db/day.h"
#include "db/library/keywords.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;

// A row whose key is already there is skipped without an error. AlertBatch::write binds the values
// in this column order.
constexpr std::string_view kInsert =
    "INSERT OR IGNORE INTO alert_events (key,at,rule,product_id,event,channels) "
    "VALUES (?1,?2,?3,?4,?5,?6)";

// The first `count` code points of the text.
std::string first_chars(std::string_view text, std::size_t count) {
  // Steps by code point, so the cut never splits a character: the first 2 of "añb" are the 3 bytes
  // of "añ". A shorter text is returned whole.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) core::next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

json number_or_null(std::optional<std::int64_t> place) {
  return place ? json(*place) : json(nullptr);
}

bool is_app(const std::optional<db::App>& app, std::int64_t app_id) {
  return app && app->id == app_id;
}

// A threshold as App Store ranks read it: 0 … 2^32−1, whole, NaN as 0.
std::int64_t clamp_u32(double value) {
  // NaN must be caught first: clamp would let it through, and converting it to an integer is
  // undefined. Otherwise 10.9 gives 10 and -3 gives 0.
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(value, 0.0, 4'294'967'295.0));
}

// A threshold as Google Play ranks read it: truncated, NaN as 0, saturating.
std::int64_t saturate_i64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9'223'372'036'854'775'807.0;  // rounds up to 2^63
  // Compares with >= because 2^63 itself does not fit the integer type, and converting it would be
  // undefined. The lower limit, -2^63, does fit.
  if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

json rounded_average(double average) {
  // Two decimals, so 4.4567 becomes 4.46; a result that is not finite becomes null.
  const double r = std::round(average * 100) / 100;
  return std::isfinite(r) ? json(r) : json(nullptr);
}

// One kind of rank event: the type put into the event, the rule in the settings that decides its
// channels, and the start of its key.
struct Crossing {
  std::string_view type;
  std::string_view rule;
  std::string_view prefix;
};

// Entering and leaving the top share the rule "top", so one setting governs both. Their prefixes
// differ, so both can be stored on the same day.
constexpr Crossing kEnteredTop{"entered_top", "top", "top"};
constexpr Crossing kLeftTop{"left_top", "top", "out"};
constexpr Crossing kMoved{"moved", "move", "move"};
constexpr Crossing kLeftResults{"left_results", "left", "left"};

// The App Store decision for one watched app; none for no happening.
std::optional<Crossing> app_store_crossing(std::optional<std::int64_t> before,
                                           std::optional<std::int64_t> now, std::int64_t top,
                                           std::int64_t move) {
  // A first appearance counts only inside the top: with top 10, place 7 is an entry and place 15
  // is nothing.
  if (!before && now) return *now <= top ? std::optional(kEnteredTop) : std::nullopt;
  // Dropping out of the results is reported as such from any place, even from inside the top;
  // play_crossing differs here.
  if (before && !now) return kLeftResults;
  if (!before || !now) return std::nullopt;
  const std::int64_t b = *before, a = *now;
  // Crossing the border goes before the size of the move: with top 10, 30 to 8 is an entry and not
  // a move.
  if (b > top && a <= top) return kEnteredTop;
  if (b <= top && a > top) return kLeftTop;
  // The test for a change is needed because move may be 0 here, and an unchanged place would then
  // count as moved.
  if (a != b && std::abs(a - b) >= move) return kMoved;
  return std::nullopt;
}

// The Google Play decision; the key prefixes get their "p" when the key is made.
std::optional<Crossing> play_crossing(std::optional<std::int64_t> before,
                                      std::optional<std::int64_t> now, std::int64_t top,
                                      std::int64_t move) {
  if (before && now) {
    const std::int64_t b = *before, a = *now;
    if (b > top && a <= top) return kEnteredTop;
    if (b <= top && a > top) return kLeftTop;
    // Both are at most 2^32, so the difference cannot overflow.
    if (std::abs(a - b) >= move) return kMoved;
    return std::nullopt;
  }
  if (!before && now) return *now <= top ? std::optional(kEnteredTop) : std::nullopt;
  // With top 10, vanishing from place 7 is leaving the top, and vanishing from place 15 is leaving
  // the results.
  if (before && !now) return *before > top ? kLeftResults : kLeftTop;
  return std::nullopt;
}

// Gives none both for an app that is not in the results and for one that was not watched. Where
// the difference matters, ask was_looked_at first.
std::optional<std::int64_t> place_of(const db::RankState& state) {
  if (state.kind == db::RankState::Kind::Ranked) return state.rank;
  return std::nullopt;
}

// Before the check: a place, not in the results, or not watched (nothing to compare).
bool was_looked_at(const db::RankState& state) {
  return state.kind == db::RankState::Kind::Ranked ||
         state.kind == db::RankState::Kind::NotInResults;
}

// The result points into the caller's changes and is null when the product has no app in that
// store or the app has no change.
template <class Change>
const Change* change_of(std::span<const Change> changes, const std::optional<db::App>& app) {
  if (!app) return nullptr;
  auto it = std::ranges::find(changes, app->id, &Change::app_id);
  return it == changes.end() ? nullptr : &*it;
}

// The events of one rule call, written in one transaction when the call ends: one commit
// instead of one per event. Written also when the call ends with an error, so that the
// events raised before it are kept.
class AlertBatch {
 public:
  // Keeps a reference, so the engine must outlive the batch.
  explicit AlertBatch(Engine& engine) : engine_(engine) {}

  // Only collects; nothing reaches the database until finish is called.
  void add(std::string_view rule, std::string key, std::int64_t product_id, json event) {
    events_.push_back({std::string(rule), std::move(key), product_id, std::move(event)});
  }

  // The error of the call when it failed, else the write's.
  db::DbResult<void> finish(db::DbResult<void> raised) {
    // Writes before looking at the error, which is what keeps the events raised so far.
    auto written = write();
    if (!raised) return raised;
    return written;
  }

 private:
  struct NewEvent {
    std::string rule;
    std::string key;
    std::int64_t product_id;
    json event;
  };

  db::DbResult<void> write() {
    if (events_.empty()) return {};
    // One copy of the settings serves the whole batch. The channels are fixed here, so a later
    // change of the rule does not alter events already stored.
    const Settings settings = engine_.settings.copy();
    const std::int64_t now = engine_.clock();
    const std::int64_t day = db::day_of(now);
    struct Row {
      // Points into events_, which must not change while the rows are in use.
      const NewEvent* event;
      std::string channels;
    };
    std::vector<Row> rows;
    for (const NewEvent& e : events_) {
      auto found = settings.alerts.rules.find(e.rule);
      // A rule missing from the settings stores nothing, just like one with all its channels off.
      if (found == settings.alerts.rules.end()) continue;
      const Rule& r = found->second;
      json channels = json::array();
      if (r.computer) channels.push_back("computer");
      if (r.email) channels.push_back("email");
      if (r.telegram) channels.push_back("telegram");
      if (!channels.empty()) rows.push_back({&e, channels.dump()});
    }
    // Avoids opening a write transaction for nothing.
    if (rows.empty()) return {};
    return engine_.db->write([&](db::Writer& w) -> db::DbResult<void> {
      QUORVIX_TRY_LET(st, w->prepare(kInsert));
      for (const Row& row : rows) {
        // For key "top:12:3" on day 20000 the stored key is "top:12:3:20000", so the same
        // happening can be stored again the next day.
        const NewEvent& e = *row.event;
        // A key already stored on this local day is left as it is.
        QUORVIX_TRY(st.bind_all(fmt::format("{}:{}", e.key, day), now, e.rule, e.product_id,
                                e.event.dump(), row.channels));
        QUORVIX_TRY(st.run());
      }
      return {};
    });
  }

  Engine& engine_;
  std::vector<NewEvent> events_;
};

}  // namespace

// The way in for a single event made elsewhere: a batch of one, under the same channel and
// once-a-day rules.
db::DbResult<void> record_alert_event(Engine& engine, std::string_view rule, std::string_view key,
                                      std::int64_t product_id, const nlohmann::json& event) {
  AlertBatch batch(engine);
  batch.add(rule, std::string(key), product_id, event);
  return batch.finish({});
}

// An unknown rule reads as 0. The rules treat that differently: a rating drop of 0 switches the
// alert off, while a Google Play move of 0 is raised to 2.
double rule_value(const Engine& engine, std::string_view rule) {
  const Settings settings = engine.settings.copy();
  auto found = settings.alerts.rules.find(std::string(rule));
  return found == settings.alerts.rules.end() ? 0.0 : found->second.value;
}

// Only apps that are not paused can raise product alerts. The products are moved out of the
// library, which is a local copy.
db::DbResult<std::vector<db::Product>> alert_products(Engine& engine) {
  QUORVIX_TRY_LET(library, db::load_library(*engine.db));
  std::vector<db::Product> products;
  for (db::Product& p : library.products) {
    if (p.kind == "app" && !p.paused) products.push_back(std::move(p));
  }
  return products;
}

db::DbResult<void> review_alerts(Engine& engine, std::int64_t app_id,
                                 std::span<const db::Review> reviews) {
  AlertBatch batch(engine);
  // The body is a lambda called on the spot, so that an early return or a failed read leaves only
  // the lambda. Its result then goes to finish, which still writes the events added before. The
  // other rules are built the same way.
  return batch.finish([&]() -> db::DbResult<void> {
    if (reviews.empty()) return {};
    const double most_stars = rule_value(engine, "review");
    const std::int64_t now = engine.clock();
    QUORVIX_TRY_LET(products, alert_products(engine));
    for (const db::Product& p : products) {
      if (!is_app(p.ios, app_id) && !is_app(p.play, app_id)) continue;
      for (const db::Review& r : reviews) {
        // A review exactly at the age limit is already too old.
        if (r.at <= now - kReviewAlertAge) continue;
        // The threshold is included: with 2, reviews of 1 and 2 stars raise an alert and those of
        // 3 do not.
        if (static_cast<double>(r.stars) > most_stars) continue;
        json event = {{"type", "low_review"},
                      {"app", p.name},
                      {"country", r.country},
                      {"stars", r.stars},
                      {"title", first_chars(r.title, 120)}};
        batch.add("review", fmt::format("review:{}", r.id), p.id, std::move(event));
      }
    }
    return {};
  }());
}

db::DbResult<void> chart_alerts(Engine& engine, std::string_view kind, std::string_view category,
                                std::string_view country, std::span<const ChartPlace> places) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    // The common end of the keys, with its leading colon: app 77 in the "free" chart "games" of
    // "de" gets "chart:77:de:free:games".
    const std::string key = fmt::format(":{}:{}:{}", country, kind, category);
    for (const ChartPlace& entry : places) {
      if (entry.known) continue;
      // Read only once a new place turns up, so a chart without one costs no database read.
      QUORVIX_TRY_LET(products, alert_products(engine));
      for (const db::Product& p : products) {
        if (!is_app(p.ios, entry.app_id)) continue;
        json event = {{"type", "entered_chart"},
                      {"app", p.name},
                      {"chart", fmt::format("top {}", kind)},
                      {"country", country},
                      {"to", entry.rank}};
        batch.add("chart", fmt::format("chart:{}{}", entry.app_id, key), p.id, std::move(event));
      }
    }
    return {};
  }());
}

db::DbResult<void> rank_alerts(Engine& engine, std::int64_t query_id, std::string_view keyword,
                               std::string_view country,
                               std::span<const db::PlayRankChange> changes) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    if (changes.empty()) return {};
    const std::int64_t top = saturate_i64(rule_value(engine, "top"));
    // The floor of 2 keeps single steps quiet, and play_crossing depends on it to ignore unchanged
    // places.
    const std::int64_t move = std::max<std::int64_t>(saturate_i64(rule_value(engine, "move")), 2);
    QUORVIX_TRY_LET(products, alert_products(engine));
    for (const db::Product& p : products) {
      // The search in memory goes before the database query for tracked keywords, so products
      // without a change cost no query.
      const db::PlayRankChange* change = change_of(changes, p.play);
      if (!change) continue;
      QUORVIX_TRY_LET(tracked, db::tracked_queries_of(*engine.db, p.id));
      if (!tracked.contains(query_id)) continue;
      const std::optional<std::int64_t> before = change->before;
      const std::optional<std::int64_t> now = change->now;
      auto crossing = play_crossing(before, now, top, move);
      if (!crossing) continue;
      json event = {{"type", crossing->type},
                    {"app", first_chars(p.name + " on Google Play", 60)},
                    {"keyword", keyword},
                    {"country", country},
                    {"from", number_or_null(before)}};
      // An event for leaving the results has neither "to" nor "top". One for leaving the top has
      // both, with "to" null when the app vanished altogether.
      if (crossing->type != kLeftResults.type) {
        event["to"] = number_or_null(now);
        event["top"] = top;
      }
      // The "p" keeps Google Play keys apart from those of the App Store: "ptop:12:3" against
      // "top:12:3".
      batch.add(crossing->rule, fmt::format("p{}:{}:{}", crossing->prefix, query_id, p.id), p.id,
                std::move(event));
    }
    return {};
  }());
}

db::DbResult<void> rival_rank_alerts(Engine& engine, std::int64_t query_id,
                                     std::string_view keyword, std::string_view country,
                                     std::span<const db::RankChange> changes) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    if (changes.empty()) return {};
    const std::int64_t top = clamp_u32(rule_value(engine, "top"));
    const std::int64_t move = clamp_u32(rule_value(engine, "move"));
    QUORVIX_TRY_LET(products, alert_products(engine));
    for (const db::Product& p : products) {
      // The cheap test first: most products have no change in a given answer.
      const db::RankChange* change = change_of(changes, p.ios);
      if (!change) continue;
      QUORVIX_TRY_LET(tracked, db::tracked_queries_of(*engine.db, p.id));
      if (!tracked.contains(query_id)) continue;
      // Without an earlier look, an app found for the first time would pass for one that had just
      // entered the top.
      if (!was_looked_at(change->before)) continue;
      const std::optional<std::int64_t> before = place_of(change->before);
      const std::optional<std::int64_t> now = place_of(change->now);
      if (auto crossing = app_store_crossing(before, now, top, move)) {
        json event = {{"type", crossing->type},
                      {"app", p.name},
                      {"keyword", keyword},
                      {"country", country},
                      {"from", number_or_null(before)}};
        if (crossing->type != kLeftResults.type) event["to"] = number_or_null(now);
        // A plain move has nothing to do with the border, so it carries no "top".
        if (crossing->type == kEnteredTop.type || crossing->type == kLeftTop.type) {
          event["top"] = top;
        }
        batch.add(crossing->rule, fmt::format("{}:{}:{}", crossing->prefix, query_id, p.id), p.id,
                  std::move(event));
      }
      // Being passed needs two places of our own. This check stands apart from the crossing above,
      // so one change can raise both kinds of event.
      if (!before || !now) continue;
      for (const db::Rival& rival : p.rivals) {
        const db::RankChange* theirs = change_of(changes, rival.ios);
        if (!theirs) continue;
        const auto rival_before = place_of(theirs->before);
        const auto rival_now = place_of(theirs->now);
        if (!rival_before || !rival_now) continue;
        // We were ahead before and are behind now: ours going 5 to 8 while the rival goes 9 to 6
        // counts, since 5 < 9 and 6 < 8.
        if (!(*before < *rival_before && *rival_now < *now)) continue;
        json event = {{"type", "rival_passed"}, {"app", p.name},      {"rival", rival.name},
                      {"keyword", keyword},     {"country", country}, {"mine", *now},
                      {"theirs", *rival_now}};
        batch.add("passed", fmt::format("passed:{}:{}", query_id, rival.id), p.id,
                  std::move(event));
      }
    }
    return {};
  }());
}

db::DbResult<void> page_alerts(Engine& engine, std::int64_t app_id, std::string_view country,
                               std::optional<double> old_average, std::optional<double> new_average,
                               std::span<const core::PageDiff> changes) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    // Same means both missing or both present and equal; an average that appears or vanishes is a
    // difference.
    const bool average_same = old_average.has_value() == new_average.has_value() &&
                              (!old_average || *old_average == *new_average);
    if (changes.empty() && average_same) return {};
    const double least_drop = rule_value(engine, "rating");
    QUORVIX_TRY_LET(products, alert_products(engine));
    for (const db::Product& p : products) {
      const bool own = is_app(p.ios, app_id) || is_app(p.play, app_id);
      if (own && old_average && new_average && least_drop > 0 &&
          *old_average - *new_average >= least_drop - 1e-9 &&
          std::ranges::find(p.countries, country) != p.countries.end()) {
        json event = {{"type", "rating_drop"},
                      {"app", p.name},
                      {"country", country},
                      {"from", rounded_average(*old_average)},
                      {"to", rounded_average(*new_average)}};
        batch.add("rating", fmt::format("rating:{}:{}", app_id, country), p.id, std::move(event));
      }
      // A change of the average alone concerns the product's own app, not its rivals.
      if (changes.empty()) continue;
      for (const db::Rival& rival : p.rivals) {
        if (!is_app(rival.ios, app_id) && !is_app(rival.play, app_id)) continue;
        for (const core::PageDiff& change : changes) {
          json event = {{"type", "rival_changed"}, {"rival", rival.name}, {"what", change.what}};
          // The key names the app and what changed but not the product, so a rival shared by two
          // products is stored once a day for each kind of change.
          batch.add("rival", fmt::format("rival:{}:{}", app_id, change.what), p.id,
                    std::move(event));
        }
      }
    }
    return {};
  }());
}

db::DbResult<void> developer_alerts(Engine& engine, std::string_view developer_id,
                                    std::span<const db::DeveloperApp> new_apps,
                                    std::span<const db::DeveloperApp> gone_apps) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    if (new_apps.empty() && gone_apps.empty()) return {};
    QUORVIX_TRY_LET(developers, db::list_developers(*engine.db));
    auto found = std::ranges::find(developers, developer_id, &db::Developer::id);
    // A developer that is not in the list or belongs to no product raises nothing. The product id
    // can therefore be read below without another test.
    if (found == developers.end() || !found->product_id) return {};
    const db::Developer& developer = *found;
    struct Side {
      std::span<const db::DeveloperApp> apps;
      std::string_view type;
      std::string_view prefix;
    };
    // Both lists go through the same loop under the rule "rival"; the prefix keeps an app that
    // appears and vanishes on one day as two events.
    for (const Side& side : {Side{new_apps, "developer_new_app", "dev_new"},
                             Side{gone_apps, "developer_gone_app", "dev_gone"}}) {
      for (const db::DeveloperApp& app : side.apps) {
        json event = {{"type", side.type}, {"developer", developer.name}, {"app", app.name}};
        batch.add("rival", fmt::format("{}:{}", side.prefix, app.key), *developer.product_id,
                  std::move(event));
      }
    }
    return {};
  }());
}

db::DbResult<void> suggest_alerts(Engine& engine, std::string_view keyword,
                                  std::string_view country,
                                  std::optional<std::int64_t> letters_before,
                                  std::optional<std::int64_t> letters_now) {
  AlertBatch batch(engine);
  return batch.finish([&]() -> db::DbResult<void> {
    std::string_view type;
    if (!letters_before && letters_now) {
      type = "suggest_started";
    } else if (letters_before && !letters_now) {
      type = "suggest_gone";
    } else if (letters_before && letters_now && *letters_now < *letters_before) {
      type = "suggest_sooner";
    } else {
      return {};
    }
    // The normalized form is only for matching the tracked keywords; the key and the event keep
    // the keyword as it was given.
    const std::string norm = core::keyword_norm(keyword);
    const std::string key = fmt::format("{}:{}:{}", type, country, keyword);
    QUORVIX_TRY_LET(products, alert_products(engine));
    for (const db::Product& p : products) {
      // Tracking is looked up per country, so a keyword tracked only elsewhere raises nothing
      // here.
      QUORVIX_TRY_LET(norms, db::tracked_norms(*engine.db, p.id, country));
      if (!norms.contains(norm)) continue;
      json event = {{"type", type},
                    {"app", p.name},
                    {"keyword", keyword},
                    {"country", country},
                    {"from", number_or_null(letters_before)},
                    {"to", number_or_null(letters_now)}};
      batch.add("suggest", key, p.id, std::move(event));
    }
    return {};
  }());
}

std::optional<db::Reach> earlier_day_list(std::optional<db::Reach> reading, std::int64_t now) {
  // A reading from the same local day as now is dropped, even if it is hours old; one from just
  // before midnight is kept.
  if (reading && reading->day < db::day_of(now)) return reading;
  return std::nullopt;
}

}  // namespace quorvix::engine
