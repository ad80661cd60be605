/*
 * Keeps the data that comes from the server up to date and sends what waits in the outbox.
 * server_task waits for the keyring, then alternates server_cycle with a wait until the engine
 * stops. A cycle compares each step's time, stored in a settings row, with its interval, runs the
 * due steps in order and then flushes the outbox. Failures are logged and not passed up, so one
 * failed step does not hold back the next.
 */
#include "engine/server/server_task.h"
#include "core/try.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/library/keywords.h"
#include "db/library/library.h"
#include "db/library/popularity.h"
#include "engine/server/outbox_delivery.h"
#include "engine/server/remote_config.h"
#include "engine/server/request.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine {

namespace {

using json = nlohmann::json;

bool any_week_unknown(Engine& engine) {
  auto found = engine.db->read([](db::Connection& c) {
    return c.query_one<bool>("SELECT EXISTS(SELECT 1 FROM popularity_weeks WHERE week IS NULL)");
  });
  // A failed read counts as no, which leaves the longer interval in force.
  return found && *found;
}

// The pairs of "keywords"; empty unless every element is a [text, integer] pair.
std::vector<db::PopularityEntry> keyword_pairs(const json& answer) {
  std::vector<db::PopularityEntry> entries;
  auto it = answer.find("keywords");
  if (it == answer.end() || !it->is_array()) return entries;
  for (const json& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
        !pair[1].is_number_integer()) {
      // One bad pair drops the whole list, so a partly read list is never stored.
      return {};
    }
    entries.push_back({pair[0].get<std::string>(), pair[1].get<std::int64_t>()});
  }
  return entries;
}

// The key names the settings row with the time of the last run; the interval is in seconds.
struct Step {
  std::string_view key;
  std::int64_t every;
  std::function<std::expected<void, ApiError>(Engine&)> run;
};

}  // namespace

std::expected<void, ApiError> refresh_popularity_list(Engine& engine,
                                                      std::string_view country_text) {
  // One list per country whatever the case it was asked in.
  const std::string country = db::country_key(country_text);
  auto answer =
      server_call(engine, ServerRequest{"GET", "/v1/popularity/" + path_segment(country), {}, {}});
  if (!answer) {
    // Only NOT_FOUND is stored as a result, with no week and no entries. Other errors leave the
    // stored list as it was.
    if (answer.error().kind != ApiErrorKind::NotFound) return std::unexpected(answer.error());
    QUORVIX_TRY(from_db(db::import_popularity(*engine.db, country, std::nullopt, "apple-ads", false,
                                              {}, engine.clock())));
    return {};
  }
  // An answer that is no object, such as the null of an empty body, is read as an empty one: no
  // week, the default source and no pairs.
  const json empty = json::object();
  const json& body = answer->is_object() ? *answer : empty;
  std::optional<std::string> week;
  if (auto it = body.find("week"); it != body.end() && it->is_string())
    week = it->get<std::string>();
  QUORVIX_TRY_LET(stored, from_db(db::popularity_week(*engine.db, country)));
  // The skip needs a known stored week. Without one the list is imported again each time.
  if (stored && (stored)->week && week == (stored)->week) return {};
  std::string source = "apple-ads";
  if (auto it = body.find("source"); it != body.end() && it->is_string()) {
    source = it->get<std::string>();
  }
  QUORVIX_TRY(from_db(db::import_popularity(*engine.db, country, week, source, true,
                                            keyword_pairs(body), engine.clock())));
  return {};
}

std::expected<void, ApiError> refresh_popularity(Engine& engine) {
  QUORVIX_TRY_LET(library, from_db(db::load_library(*engine.db)));
  std::vector<std::string> countries;
  for (const db::Product& product : library.products) {
    countries.insert(countries.end(), product.countries.begin(), product.countries.end());
  }
  countries.push_back(engine.settings.copy().country);
  // unique removes only neighbours, so the sort must come first.
  std::ranges::sort(countries);
  countries.erase(std::unique(countries.begin(), countries.end()), countries.end());
  for (const std::string& country : countries) {
    // The first failure ends the pass without the event; lists imported before it stay.
    if (auto done = refresh_popularity_list(engine, country); !done) return done;
  }
  engine.events.send({{"type", "popularity"}});
  return {};
}

void server_cycle(Engine& engine) {
  // Built anew for each cycle, because the popularity interval depends on what the database holds
  // now.
  const std::array<Step, 3> steps = {
      Step{setting_key::kConfigAt, kConfigEverySecs, refresh_config},
      Step{setting_key::kPopularityAt,
           any_week_unknown(engine) ? kPopularityUnknownEverySecs : kPopularityEverySecs,
           refresh_popularity},
      Step{setting_key::kTicketsAt, kTicketsEverySecs,
           [](Engine& e) -> std::expected<void, ApiError> {
             QUORVIX_TRY(fetch_tickets(e));
             return {};
           }},
  };
  for (const Step& step : steps) {
    // A missing row counts as 0, which makes a step that never ran due.
    std::int64_t last = get_setting_int(*engine.db, step.key).value_or(0);
    if (engine.clock() - last < step.every) continue;
    auto done = step.run(engine);
    // Read again because the step may have taken long. If popularity with its interval of 21600
    // fails at 100000, 79300 is stored and the step is due again at 100900.
    std::int64_t now = engine.clock();
    // A failed step is due again after the short retry, not after its full interval.
    (void)set_setting_int(*engine.db, step.key, done ? now : now - step.every + kRetryFailedSecs);
    if (!done) spdlog::info("{}: {}", step.key, fmt_api_error(done.error()));
  }
  if (auto flushed = flush_outbox(engine); !flushed) {
    spdlog::info("outbox: {}", fmt_api_error(flushed.error()));
  }
}

void server_task(Engine& engine, std::stop_token stop) {
  // Its requests are signed with the device key, which the keyring may hold back until its
  // prompt is answered.
  if (!engine.secrets->wait_answered(stop)) return;
  while (!engine.stopping && !stop.stop_requested()) {
    server_cycle(engine);
    // Saves a stopping engine from starting another wait.
    if (engine.stopping) break;
    engine.server_wake.wait_until(std::chrono::steady_clock::now() + kServerWait, stop);
  }
}

}  // namespace quorvix::engine
