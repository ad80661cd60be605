/*
 * Fetches one App Store chart, stores it and reports where watched apps stand in it. A job's
 * payload gives kind, category and country; these are checked before the store is asked. The
 * charted apps are joined with ratings counts from a second lookup, then save_chart writes the
 * chart, its daily copy and the ranks, and returns the places of watched apps. Those places feed
 * the alert hook, and the chart event goes out last. Chart order carries the rank throughout, so
 * the entries must not be reordered on the way.
 */
#include "engine/runner/chart_job.h"
#include "core/try.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/json_text.h"
#include "db/day.h"
#include "db/library/apps.h"
#include "db/observations/charts.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"
#include "stores/app_store_search.h"

namespace quorvix::engine {

namespace {

// The key of every record that carries a ratings count; a later record of a key wins.
std::map<std::string, std::int64_t> ratings_by_key(std::span<const core::AppInfo> apps) {
  // Apps without a count get no key, so the caller can tell "unknown" from a count of zero.
  std::map<std::string, std::int64_t> ratings;
  for (const core::AppInfo& app : apps) {
    if (!app.ratings) continue;
    // The count is capped before the cast, as a value above the signed 64-bit maximum would
    // otherwise turn negative.
    ratings[app.key] = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*app.ratings, std::numeric_limits<std::int64_t>::max()));
  }
  return ratings;
}

// Writes id and ratings pairs in chart order, such as [[12,340],[15,null]]; null means the count
// is unknown. No entries give "[]".
std::string charts_apps_text(std::span<const db::ChartEntry> entries) {
  std::string text = "[";
  for (const db::ChartEntry& entry : entries) {
    // A length above 1 means that something follows the opening bracket, so a comma is due.
    if (text.size() > 1) text += ',';
    if (entry.ratings) {
      fmt::format_to(std::back_inserter(text), "[{},{}]", entry.app_id, *entry.ratings);
    } else {
      fmt::format_to(std::back_inserter(text), "[{},null]", entry.app_id);
    }
  }
  text += ']';
  return text;
}

// Writes each app id with its release day, such as [[12,"2024-05-01"],[15,null]]. Both spans must
// have the same length and order, as one index reads both.
std::string chart_days_text(std::span<const std::int64_t> app_ids,
                            std::span<const ChartEntryInfo> entries) {
  std::string text = "[";
  for (std::size_t i = 0; i < app_ids.size(); ++i) {
    if (i > 0) text += ',';
    fmt::format_to(std::back_inserter(text), "[{},", app_ids[i]);
    if (const auto& released = entries[i].info.released) {
      // The release text comes from the store, so it is written through the JSON helper, which
      // quotes it, and not pasted in.
      core::append_json_string(text, release_day(*released));
    } else {
      text += "null";
    }
    text += ']';
  }
  text += ']';
  return text;
}

}  // namespace

// Any other text, the empty one included, gives the free chart; nothing is refused here.
stores::Chart chart_of_kind(std::string_view kind) {
  if (kind == "paid") return stores::Chart::Paid;
  if (kind == "grossing") return stores::Chart::Grossing;
  return stores::Chart::Free;
}

// Turns "2024-05-01T07:00:00Z" into "2024-05-01". Texts of ten bytes or fewer come back whole. The
// result is a view into the argument and must not outlive it.
std::string_view release_day(std::string_view released) {
  // Cut only where a character begins, so a date is never left with half a character.
  constexpr std::size_t kDate = 10;
  // In UTF-8 a byte of the form 10xxxxxx continues a character. If the eleventh byte is one, the
  // whole text is returned; the "T" of a timestamp is not, so the cut is made.
  if (released.size() > kDate && (static_cast<unsigned char>(released[kDate]) & 0xC0) != 0x80) {
    return released.substr(0, kDate);
  }
  return released;
}

// Saves a chart and returns the places of the watched apps in it. A step that fails ends the write
// with its error, and no places are returned. Running it again on the same day replaces that day's
// copy and ranks instead of adding to them.
db::DbResult<std::vector<ChartPlace>> save_chart(db::Db& db, std::string_view country,
                                                 std::string_view kind, std::string_view category,
                                                 std::span<const ChartEntryInfo> entries,
                                                 std::int64_t now) {
  const std::int64_t today = db::day_of(now);
  return db.write([&](db::Writer& w) -> db::DbResult<std::vector<ChartPlace>> {
    std::vector<std::int64_t> app_ids;
    std::vector<db::ChartEntry> listed;
    app_ids.reserve(entries.size());
    listed.reserve(entries.size());
    for (const ChartEntryInfo& entry : entries) {
      // Apps are stored first because the chart, the daily copy and the ranks all refer to their
      // row ids. app_ids and listed keep the order of entries.
      QUORVIX_TRY_LET(app_id, db::upsert_app(w, entry.info, now));
      app_ids.push_back(app_id);
      listed.push_back({app_id, entry.ratings});
    }
    const std::optional<std::int64_t> median = db::chart_median(listed);
    // coalesce keeps the earlier median when this run has none, for example after a failed ratings
    // lookup, while the time and the apps are always replaced.
    QUORVIX_TRY(
        w->execute("INSERT INTO charts VALUES (?1,?2,?3,?4,?5,?6) ON CONFLICT DO UPDATE SET "
                   "at=excluded.at,apps=excluded.apps,median=coalesce(excluded.median,median)",
                   country, kind, category, now, charts_apps_text(listed), median));
    // One row per chart and day; a later run on the same day leaves it as it is.
    QUORVIX_TRY(w->execute("INSERT OR IGNORE INTO chart_checks VALUES (?1,?2,?3,?4)", country, kind,
                           category, today));
    QUORVIX_TRY(w->execute("INSERT OR REPLACE INTO chart_days VALUES (?1,?2,?3,?4,?5)", country,
                           kind, category, today, chart_days_text(app_ids, entries)));
    // The day exactly kChartDaysKept before today stays; only older ones go.
    QUORVIX_TRY(
        w->execute("DELETE FROM chart_days WHERE country=?1 AND kind=?2 AND category=?3 AND day<?4",
                   country, kind, category, today - kChartDaysKept));
    // Today's places go first, so that "seen" below looks at earlier days only.
    QUORVIX_TRY(w->execute(
        "DELETE FROM chart_ranks WHERE country=?1 AND kind=?2 AND category=?3 AND day=?4", country,
        kind, category, today));

    std::vector<ChartPlace> places;
    // Looked up at most once, and only when a watched app turns up, as the answer is the same for
    // the whole chart.
    std::optional<bool> checked_before;
    for (std::size_t i = 0; i < app_ids.size(); ++i) {
      const std::int64_t app_id = app_ids[i];
      // Places count from 1, so the first entry has rank 1.
      const auto rank = static_cast<std::int64_t>(i + 1);
      QUORVIX_TRY_LET(watched, w->query_optional<std::int64_t>(
                                   "SELECT 1 FROM watched WHERE app_id=?1", app_id));
      if (!watched) continue;
      if (!checked_before) {
        QUORVIX_TRY_LET(before, db::chart_checked_before(*w, country, kind, category, today));
        checked_before = before;
      }
      // This has to be read before the insert below, which would otherwise make every watched app
      // look seen.
      QUORVIX_TRY_LET(seen, db::chart_rank_seen(*w, app_id, country, kind, category));
      QUORVIX_TRY(w->execute("INSERT OR REPLACE INTO chart_ranks VALUES (?1,?2,?3,?4,?5,?6)",
                             app_id, country, kind, category, today, rank));
      // The last value is true if the app was ranked here before or if the chart itself had no
      // earlier check. On a chart's first check it is thus true for all watched apps, so none
      // passes for a newcomer; on later days an app without an earlier rank gets false.
      places.push_back({app_id, rank, seen || !*checked_before});
    }
    return places;
  });
}

// Runs one chart job. A bad payload or a failed chart request returns before anything is saved, so
// the stored chart stays as it was.
JobResult run_chart_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string kind = payload_text(job.payload, "kind");
  const std::string category = payload_text(job.payload, "category");
  const std::string country = payload_text(job.payload, "country");
  if (!table_country(country)) return refuse_country(job, country);
  // An empty category is the chart of all apps.
  if (!category.empty() && !stores::is_store_id(category)) {
    return refuse_payload(job, "a category that is not a store genre id");
  }
  const stores::Chart chart = chart_of_kind(kind);

  QUORVIX_TRY_LET(
      charted,
      runner.store->top_chart(
          chart, category.empty() ? std::nullopt : std::optional<std::string_view>(category),
          country, stop));

  // Grossing charts are never weighed by ratings; a failed lookup only leaves counts unknown.
  std::map<std::string, std::int64_t> ratings;
  // Without the lookup the map stays empty, and all entries of a grossing chart are saved with an
  // unknown count.
  if (chart != stores::Chart::Grossing) {
    std::vector<std::string> keys;
    keys.reserve(charted.size());
    for (const core::AppInfo& app : charted) keys.push_back(app.key);
    // The error is dropped on purpose of the flow: the chart is still saved, with null in place of
    // the counts.
    if (auto looked_up = runner.store->lookup(keys, country, stop)) {
      ratings = ratings_by_key(*looked_up);
    }
  }
  std::vector<ChartEntryInfo> entries;
  entries.reserve(charted.size());
  // The count is found by app.key before the record is moved into entries; after the move the key
  // could no longer be relied on.
  for (core::AppInfo& app : charted) {
    auto found = ratings.find(app.key);
    std::optional<std::int64_t> count;
    if (found != ratings.end()) count = found->second;
    entries.push_back({std::move(app), count});
  }

  // The clock is read after the store has answered, so the chart carries the time of saving and
  // not of the job's start.
  QUORVIX_TRY_LET(places, save_chart(*engine.db, country, kind, category, entries, engine.clock()));
  // The hook runs after the save, so a failure here fails the job and skips the event, but the
  // chart is already stored.
  if (auto raised =
          run_alert_hook(runner.hooks.chart_alerts, engine, kind, category, country, places);
      !raised) {
    return raised;
  }
  // Sent after the save, so whoever reads the chart again on this event finds the new one.
  engine.events.send({{"type", "chart"}, {"country", country}, {"category", category}});
  return {};
}

}  // namespace quorvix::engine
