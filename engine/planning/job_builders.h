#pragma once

// The jobs the engine queues for the source workers: each check has one kind, one key that
// merges repeats in the queue, one source and one payload, whoever builds it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/source.h"
#include "db/jobs.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

// Wakes every waiting source worker (the engine runtime's wake_runner).

// The jobs of one plan by key; a key added twice keeps its first job at the lower priority.
using JobPlan = std::map<std::string, db::NewJob>;

void add_job(JobPlan& plan, db::NewJob job);

// How queued jobs join the check runs.
enum class RunKind : std::uint8_t {
  Planned = 0,  // the current run (or a new one), not asked for by the user
  Manual = 1,   // the same, asked for by the user
  NoRun = 2,    // no run; they count in no run's progress
};

inline constexpr std::size_t kLookupBatch = 150;

db::NewJob search_job(std::int64_t query_id, std::int64_t priority);
// One "search:<id>" job per query, priority 0, in the given order: the first checks of
// keywords just added.
std::vector<db::NewJob> search_jobs(std::span<const std::int64_t> query_ids);
db::NewJob playsearch_job(std::int64_t query_id, std::int64_t priority);
db::NewJob reach_job(std::string_view country, std::string_view norm, std::int64_t priority);
// The key names the country, the first app and a digest of the whole batch, so two batches
// that begin with the same app stay two jobs.
db::NewJob lookup_job(std::span<const std::string> keys, std::string_view country,
                      std::int64_t priority);
db::NewJob page_job(std::string_view key, std::string_view country, std::int64_t priority);
db::NewJob play_job(std::string_view package, std::string_view country, std::int64_t priority);
db::NewJob reviews_job(std::string_view key, std::string_view country, std::int64_t priority);
// `chart` is "free", "paid" or "grossing"; `category` an App Store genre id.
db::NewJob chart_job(std::string_view chart, std::string_view category, std::string_view country,
                     std::int64_t priority);
db::NewJob developer_job(std::string_view developer_id, std::string_view country);

// The App Store's suggestions for one start (a norm) in one country, for the research views;
// outside any check run, after the searches.
db::NewJob hints_job(std::string_view start, std::string_view country);

std::string_view source_name(core::Source source);

// An App Store genre id that has top charts: four bytes beginning with 6 or 7.
bool charted_category(std::string_view id);

// Adds the top-chart jobs of an App Store app from its stored page in `page_country`: the
// price chart and "grossing" of its first genre in every chart country, those of its later
// genres in the page country only. No stored page adds nothing.
std::expected<void, ApiError> chart_jobs_for_app(Engine& engine, std::int64_t app_id,
                                                 std::string_view page_country,
                                                 std::span<const std::string> chart_countries,
                                                 JobPlan& plan);

// Queues the jobs in one write, then wakes the workers and sends "progress"; an empty
// list does nothing at all.
std::expected<void, ApiError> queue_jobs(Engine& engine, std::span<const db::NewJob> jobs,
                                         RunKind run_kind);

// Sends the event when the engine has somewhere to send it.
void send_event(Engine& engine, const nlohmann::json& event);

// {"type":"library"}.
void library_changed(Engine& engine);

}  // namespace quorvix::engine
