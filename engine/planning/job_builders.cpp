/*
 * Builds a queue row for each kind of check, with a text key made from arguments that identify it,
 * so that building the same check again gives the same key. The builders only compute and touch
 * neither the database nor the engine. Their rows are either gathered in a JobPlan through
 * add_job, which merges equal keys, or passed to queue_jobs, which writes them and then tells the
 * workers and listeners. chart_jobs_for_app sits between the two: it reads a stored page to decide
 * which chart rows go into the caller's plan.
 */
#include "engine/planning/job_builders.h"
#include "core/try.h"

#include "engine/digest.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "db/library/pages.h"

namespace quorvix::engine {

namespace {

using nlohmann::json;

// The two search kinds pass a query id and an empty payload; the others leave the id empty and
// carry their arguments in the payload.
db::NewJob job(std::string_view kind, std::string key, core::Source source, json payload,
               std::int64_t priority, std::optional<std::int64_t> query_id = std::nullopt) {
  return db::NewJob{std::string(kind),  std::move(key), source,
                    std::move(payload), priority,       query_id};
}

json key_country(std::string_view key, std::string_view country) {
  return json{{"country", country}, {"key", key}};
}

// Eight bytes of the SHA-256 of the sorted keys, in hex: enough to tell batches apart.
std::string batch_digest(std::span<const std::string> keys) {
  // Sorting a copy gives the same digest whatever order the caller lists the keys in.
  std::vector<std::string> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  std::string joined;
  // The newline after each key keeps the boundaries: "12", "3" and "1", "23" would otherwise join
  // to the same text.
  for (const std::string& key : sorted) (joined += key) += '\n';
  return sha256_hex(joined).substr(0, 16);
}

}  // namespace

bool charted_category(std::string_view id) {
  // The length is tested first, so an empty id never has its first byte read.
  return id.size() == 4 && (id[0] == '6' || id[0] == '7');
}

void add_job(JobPlan& plan, db::NewJob job) {
  // The job is copied in, not moved, since its key and priority are still read here. A key added
  // at 3 and again at 1 stays one entry at 1, with the first payload.
  auto [it, added] = plan.try_emplace(job.key, job);
  if (!added) it->second.priority = std::min(it->second.priority, job.priority);
}

db::NewJob search_job(std::int64_t query_id, std::int64_t priority) {
  // The planner's in_key_order and sort_searches rely on this exact form, the prefix and then the
  // id in decimal.
  return job("search", fmt::format(FMT_COMPILE("search:{}"), query_id), core::Source::AppleSearch,
             json::object(), priority, query_id);
}

std::vector<db::NewJob> search_jobs(std::span<const std::int64_t> query_ids) {
  std::vector<db::NewJob> jobs;
  jobs.reserve(query_ids.size());
  for (std::int64_t id : query_ids) jobs.push_back(search_job(id, 0));
  return jobs;
}

db::NewJob playsearch_job(std::int64_t query_id, std::int64_t priority) {
  return job("playsearch", fmt::format(FMT_COMPILE("playsearch:{}"), query_id),
             core::Source::PlaySearch, json::object(), priority, query_id);
}

db::NewJob reach_job(std::string_view country, std::string_view norm, std::int64_t priority) {
  return job("reach", fmt::format("reach:{}:{}", country, norm), core::Source::AppleHints,
             json{{"country", country}, {"word", norm}}, priority);
}

db::NewJob lookup_job(std::span<const std::string> keys, std::string_view country,
                      std::int64_t priority) {
  // An empty batch has no first key to read, so that part of the job key stays empty.
  const std::string_view first = keys.empty() ? std::string_view{} : std::string_view{keys[0]};
  return job("lookup", fmt::format("lookup:{}:{}:{}", country, first, batch_digest(keys)),
             core::Source::AppleSearch, json{{"country", country}, {"keys", keys}}, priority);
}

db::NewJob page_job(std::string_view key, std::string_view country, std::int64_t priority) {
  return job("page", fmt::format("page:{}:{}", key, country), core::Source::ApplePage,
             key_country(key, country), priority);
}

db::NewJob play_job(std::string_view package, std::string_view country, std::int64_t priority) {
  return job("play", fmt::format("play:{}:{}", package, country), core::Source::Play,
             key_country(package, country), priority);
}

db::NewJob reviews_job(std::string_view key, std::string_view country, std::int64_t priority) {
  return job("reviews", fmt::format("reviews:{}:{}", key, country), core::Source::AppleFeeds,
             key_country(key, country), priority);
}

db::NewJob chart_job(std::string_view chart, std::string_view category, std::string_view country,
                     std::int64_t priority) {
  return job("chart", fmt::format("chart:{}:{}:{}", chart, category, country),
             core::Source::AppleFeeds,
             json{{"category", category}, {"country", country}, {"kind", chart}}, priority);
}

db::NewJob developer_job(std::string_view developer_id, std::string_view country) {
  // The country is in the payload but not in the key, so one developer planned for two countries
  // is one job, with the country added first.
  return job("developer", fmt::format("developer:{}", developer_id), core::Source::AppleSearch,
             json{{"country", country}, {"id", developer_id}}, 3);
}

db::NewJob hints_job(std::string_view start, std::string_view country) {
  return job("hints", fmt::format("hints:{}:{}", start, country), core::Source::AppleHints,
             json{{"country", country}, {"start", start}}, 1);
}

std::string_view source_name(core::Source source) { return core::source_id(source); }

std::expected<void, ApiError> chart_jobs_for_app(Engine& engine, std::int64_t app_id,
                                                 std::string_view page_country,
                                                 std::span<const std::string> chart_countries,
                                                 JobPlan& plan) {
  QUORVIX_TRY_LET(pages, from_db(db::page_info(*engine.db, app_id, page_country)));
  auto page = pages.find(app_id);
  if (page == pages.end()) return {};
  const core::AppInfo& info = page->second;
  // The price is text, so a digit other than zero marks a paid app: "$0.99" is paid, while "0.00"
  // or no price counts as free.
  const bool paid = info.price && info.price->find_first_of("123456789") != std::string::npos;
  const std::string_view price_chart = paid ? "paid" : "free";
  bool first = true;
  for (const core::Category& category : info.categories) {
    if (!charted_category(category.id)) continue;
    for (const std::string& country : chart_countries) {
      // With page country "us" and chart countries "us" and "de", the first charted genre adds
      // four jobs and each later one two.
      if (!first && country != page_country) continue;
      add_job(plan, chart_job(price_chart, category.id, country, 2));
      add_job(plan, chart_job("grossing", category.id, country, 2));
    }
    // Reached only by a charted genre, so uncharted ones listed ahead do not use up the first
    // place.
    first = false;
  }
  return {};
}

void send_event(Engine& engine, const nlohmann::json& event) { engine.events.send(event); }

void library_changed(Engine& engine) { send_event(engine, nlohmann::json{{"type", "library"}}); }

std::expected<void, ApiError> queue_jobs(Engine& engine, std::span<const db::NewJob> jobs,
                                         RunKind run_kind) {
  if (jobs.empty()) return {};
  // Left empty for NoRun, which is how the write learns that the jobs belong to no run.
  std::optional<bool> manual;
  if (run_kind != RunKind::NoRun) manual = run_kind == RunKind::Manual;
  QUORVIX_TRY(from_db(db::enqueue_jobs(*engine.db, jobs, manual, engine.clock())));
  // Waking comes after the write has succeeded, so a woken worker can find the new rows; a failed
  // write returns before this and sends no event.
  wake_runner(engine);
  send_event(engine, json{{"type", "progress"}});
  return {};
}

}  // namespace quorvix::engine
