/*
 * Fills a data folder with made-up but repeatable data: app details, ranks and popularity are
 * plain arithmetic on an app number, a keyword number and a day, and only the times come from the
 * engine's clock. Control goes from opening the engine through storing apps, adding the product,
 * its rivals and keywords, to recording the answers, because later requests need the ids that
 * earlier ones return. The first step that fails ends the run with a text naming it, and an empty
 * string means success. Nothing already written is undone here after a failure.
 */
#include "apps/bridge/history_maker.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "db/day.h"
#include "db/jobs.h"
#include "db/library/apps.h"
#include "db/library/popularity.h"
#include "db/observations/search_results.h"
#include "engine/api/dispatch.h"
#include "engine/caller.h"
#include "engine/engine.h"
#include "engine/error.h"
#include "engine/settings/settings_table.h"

namespace quorvix::bridge {

namespace {

using nlohmann::json;

// App number n has the key kFirstKey + n, so the stored apps and the ids inside the answers agree
// only while both use this sum.
constexpr std::uint64_t kFirstKey = 1'800'000'001;
constexpr int kApps = 60;     // every answer holds these, in an order of its own
// Must not exceed kApps - 1, because an answer without the product's app holds only 59 apps and
// the first kRecords are read by index.
constexpr int kRecords = 10;  // the answers carry records of their first apps only
constexpr std::int64_t kDay = 86'400;

constexpr std::array<std::string_view, 20> kHeads = {
    "sleep",   "night",  "dream",  "rest",    "calm",    "snore",    "nap",
    "bedtime", "alarm",  "quiet",  "deep",    "lullaby", "moon",     "relax",
    "breath",  "pillow", "drowsy", "slumber", "hush",    "wind down"};
constexpr std::array<std::string_view, 25> kMiddles = {
    "tracker",  "sounds",   "timer",    "log",     "cycle", "music",      "aid",
    "diary",    "coach",    "noise",    "stories", "clock", "score",      "monitor",
    "habits",   "journal",  "schedule", "tips",    "radio", "meditation", "planner",
    "reminder", "analysis", "routine",  "mixer"};
constexpr std::array<std::string_view, 10> kTails = {
    "app", "free", "pro", "for kids", "offline", "daily", "widget", "lite", "plus", "for adults"};
constexpr std::array<std::string_view, 12> kNames = {"Dreamwell: Sleep Sounds",
                                                     "Night Owl Tracker",
                                                     "Lullaby Lab",
                                                     "Drift - Calm Nights",
                                                     "Hush Noise",
                                                     "Pillow Notes",
                                                     "Restful",
                                                     "Moonpath Sleep",
                                                     "Slumber Log",
                                                     "Tide Sleep Coach",
                                                     "Quiet Hours",
                                                     "Snore Watch"};

// Counts through the lists like digits, with the head changing fastest: 0 gives "sleep tracker
// app", 20 "sleep sounds app" and 500 "sleep tracker free". The texts are distinct below 20 * 25 *
// 10 = 5000 and start over from there.
std::string keyword_text(int k) {
  const auto i = static_cast<std::size_t>(k);
  return fmt::format("{} {} {}", kHeads[i % kHeads.size()],
                     kMiddles[(i / kHeads.size()) % kMiddles.size()],
                     kTails[(i / (kHeads.size() * kMiddles.size())) % kTails.size()]);
}

// Number 0 is the product's own app, 1 to 12 take their names from kNames, and higher ones are
// numbered, such as "Sleep App 13".
core::AppInfo app_info(int n) {
  core::AppInfo info;
  info.key = fmt::format("{}", kFirstKey + static_cast<std::uint64_t>(n));
  info.name = n == 0 ? "Sleep Well: Night Tracker"
              : n <= static_cast<int>(kNames.size())
                  ? std::string(kNames[static_cast<std::size_t>(n - 1)])
                  : fmt::format("Sleep App {}", n);
  info.developer = n == 0 ? "Sleep Well Ltd" : fmt::format("Maker {}", n % 17);
  // The multiplication scatters the counts, and the first five apps get 200,000 more so that they
  // stand out: app 1 has 207,931 ratings, app 12 has 5,040.
  info.ratings = static_cast<std::uint64_t>(((n * 7919) % 90'000) + 12 + (n < 5 ? 200'000 : 0));
  info.rating = 4.0 + static_cast<double>(n % 10) / 10.0;
  info.categories.push_back({"6013", "Health & Fitness"});
  return info;
}

// Where the product's app stands for keyword `k` on day `d` (0 today), 0 when absent: each
// keyword has a place of its own that wanders over the days.
int own_place(int k, int d) {
  // Keywords ending in 9 never rank, and those ending in 8 drop out on every fourth day (d = 1, 5,
  // 9), so the data holds both lasting and passing absences.
  if (k % 10 == 9) return 0;
  if (k % 10 == 8 && d % 4 == 1) return 0;
  const int base = k % 25 == 0 ? 1 : 1 + (k * 13) % 45;
  // Moves the place by at most 3 either way. For k = 1 today the base is 14 and the wobble rounds
  // 0.74 to 1, giving place 15. The clamp keeps a base of 1 from falling to 0, which would read as
  // absent.
  const int wobble = static_cast<int>(std::lround(3.0 * std::sin((d + k) / 4.0)));
  return std::clamp(base + wobble, 1, kApps);
}

// Builds one answer, best place first. The 59 other apps keep their cyclic order, and only the
// starting point turns, by three for each keyword and by one for every seven days back: k = 1
// starts at app 4 today and at app 5 on day 7. The product's app is then inserted at its place,
// pushing the later ones down.
db::SearchAnswer answer(int k, int d, std::int64_t at) {
  std::vector<int> order;
  for (int i = 1; i < kApps; ++i) order.push_back(1 + (i - 1 + k * 3 + d / 7) % (kApps - 1));
  if (int place = own_place(k, d); place > 0) {
    order.insert(order.begin() + (place - 1), 0);
  }
  db::SearchAnswer a;
  a.at = at;
  for (int n : order) a.ids.push_back(kFirstKey + static_cast<std::uint64_t>(n));
  for (std::size_t i = 0; i < kRecords; ++i) a.results.push_back(app_info(order[i]));
  return a;
}

// Sends requests through the same dispatch the page uses, as the page's caller, and puts the
// method's name before the error message so that a failure tells which request it was.
struct Maker {
  engine::Engine& engine;

  std::expected<json, std::string> call(std::string_view method, json args) {
    auto answer = engine::api::dispatch(engine, engine::Caller::page(), method, std::move(args));
    if (!answer) return std::unexpected(fmt::format("{}: {}", method, answer.error().message));
    return std::move(*answer);
  }
};

// Returns an empty string when every step worked. The ids below are taken by position, so the
// stored apps must come back in the order of `infos`: the product's app first, the Play app last.
std::string fill(engine::Engine& engine, HistoryPlan plan) {
  Maker m{engine};
  const std::int64_t now = engine.clock();
  std::vector<core::AppInfo> infos;
  for (int n = 0; n < kApps; ++n) infos.push_back(app_info(n));
  core::AppInfo play;
  play.store = core::StoreKind::Play;
  play.key = "app.sleepwell.night";
  play.name = "Sleep Well: Night Tracker";
  play.developer = "Sleep Well Ltd";
  infos.push_back(play);
  auto apps = db::save_apps(*engine.db, infos, now);
  if (!apps) return "the apps could not be stored";

  // The fake store knows no real app, so today's look for one counts as done: the made
  // answers stand as readable ones.
  if (!engine::set_setting_int(*engine.db, engine::setting_key::kKnownAppDay, db::day_of(now))) {
    return "the day of the known app's look could not be stored";
  }
  auto paused = m.call("pause", {{"on", true}});
  if (!paused) return paused.error();
  auto product = m.call("product.add", {{"name", "Sleep Well"},
                                        {"countries", {"us", "gb", "de"}},
                                        {"ios", (*apps)[0].id},
                                        {"play", apps->back().id}});
  if (!product) return product.error();
  const json id = (*product)["id"];
  // Apps 1 and 2, the first two of kNames, become the competitors.
  for (std::size_t rival : {1u, 2u}) {
    auto added = m.call("rival.add", {{"product", id}, {"app", (*apps)[rival].id}});
    if (!added) return added.error();
  }

  std::string words;
  for (int k = 0; k < plan.keywords; ++k) words += keyword_text(k) + "\n";
  auto added = m.call("keywords.add", {{"product", id}, {"text", words}, {"countries", {"us"}}});
  if (!added) return added.error();
  std::string few;
  for (int k = 0; k < std::min(plan.keywords, 20); ++k) few += keyword_text(k) + "\n";
  auto abroad =
      m.call("keywords.add", {{"product", id}, {"text", few}, {"countries", {"gb", "de"}}});
  if (!abroad) return abroad.error();

  // One keyword in seven (k = 6, 13, 20) gets no entry, so that missing popularity occurs too; the
  // others range from 5 to 94, for example 42 for k = 1.
  std::vector<db::PopularityEntry> popular;
  for (int k = 0; k < plan.keywords; ++k) {
    if (k % 7 != 6) popular.push_back({keyword_text(k), 5 + (k * 37) % 90});
  }
  if (!db::import_popularity(*engine.db, "us", "2026-W01", "server", true, popular, now)) {
    return "the popularity could not be stored";
  }

  // Each query with the keyword number whose answers it gets.
  std::map<std::int64_t, int> queries;
  // Numbers follow the order of the returned rows, not the keyword texts. The shift gives each
  // country answers of its own: the first "gb" row gets those of keyword 3, the first "de" row
  // those of keyword 11.
  for (std::string_view country : {"us", "gb", "de"}) {
    auto table = m.call("keywords", {{"product", id}, {"country", country}});
    if (!table) return table.error();
    const int shift = country == "us" ? 0 : country == "gb" ? 3 : 11;
    int k = 0;
    for (const auto& row : (*table)["rows"])
      queries[row["queryId"].get<std::int64_t>()] = k++ + shift;
  }
  auto record = [&](std::int64_t query, int d, std::optional<std::int64_t> job) -> bool {
    // A minute before the engine's time of day, d days back, so even today's answer is not dated
    // later than `now`.
    const std::int64_t at = now - d * kDay - 60;
    return db::record_search_result(*engine.db, query, answer(queries.at(query), d, at), job, at)
        .has_value();
  };
  // Oldest first, so that each query's latest answer is today's.
  for (int d = plan.days - 1; d >= 1; --d) {
    // Past days are recorded without a job; day 0 is left to the steps below. With `days` at 0 or
    // 1 this loop does nothing, yet today's answers are still written.
    for (const auto& [query, k] : queries) {
      if (!record(query, d, std::nullopt)) return fmt::format("the answer of day {} failed", d);
    }
  }
  // Today's answers finish the searches that adding the keywords queued, as a worker would.
  std::set<std::int64_t> answered;
  for (;;) {
    auto job = db::take_job(*engine.db, core::Source::AppleSearch, now);
    // Two different outcomes: no result means the read failed, while a result holding no job means
    // the queue is empty and ends the loop.
    if (!job) return "the queued searches could not be read";
    if (!*job) break;
    const auto query = (*job)->query_id;
    // Only the first job of a known query records an answer. A further job for the same query, or
    // one for a query not in the map, is just marked done, so no query gets two answers for today.
    if (query && queries.contains(*query) && !answered.contains(*query)) {
      if (!record(*query, 0, (*job)->id)) return "today's answer failed";
      answered.insert(*query);
    } else if (!db::job_done(*engine.db, (*job)->id, true, now)) {
      return "a queued search could not be finished";
    }
  }
  // Covers the queries that had no queued job, so that each one has an answer for today.
  for (const auto& [query, k] : queries) {
    if (!answered.contains(query) && !record(query, 0, std::nullopt))
      return "today's answer failed";
  }
  return {};
}

}  // namespace

std::string make_history(const std::filesystem::path& data_dir, engine::EngineParts parts,
                         HistoryPlan plan) {
  auto opened = engine::open_engine(data_dir, std::move(parts));
  if (!opened) return engine::fmt_api_error(opened.error());
  // The result is kept rather than returned at once, so that the engine is stopped after a failure
  // too, before the caller opens the same folder again.
  std::string failed = fill(**opened, plan);
  engine::stop_engine(**opened);
  return failed;
}

}  // namespace quorvix::bridge
