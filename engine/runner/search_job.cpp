/*
 * Answers a search job from a shared answer when a usable one is waiting, and from the store
 * otherwise. Both paths record the answer first, because recording yields the rank changes the
 * alert hook needs, and announce the keyword last. Only an answer read from the store is queued
 * for the pool, and only when shared results are on; a shared one is not sent back. An error in
 * recording or alerting ends the job before the later steps, though what was recorded stays.
 */
#include "engine/runner/search_job.h"
#include "core/try.h"

#include "engine/digest.h"

#include <fmt/format.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include "core/ascii.h"
#include "db/outbox.h"

namespace quorvix::engine {

namespace {

JobResult rank_alerts(Runner& runner, std::int64_t query_id, const db::QueryInfo& query,
                      std::span<const db::RankChange> changes) {
  // Without a plugged-in hook the changes are dropped and the job carries on.
  if (!runner.hooks.rival_rank_alerts) return {};
  QUORVIX_TRY(
      runner.hooks.rival_rank_alerts(runner.engine, query_id, query.text, query.country, changes));
  return {};
}

void announce_keyword(Runner& runner, std::int64_t query_id) {
  runner.engine.events.send({{"type", "keyword"}, {"queryId", query_id}});
}

JobResult record_shared(Runner& runner, std::int64_t query_id, const db::QueryInfo& query,
                        const db::SearchAnswer& answer, std::int64_t job_id) {
  // The answer keeps its own time in at; the clock is passed separately as the moment of
  // recording.
  QUORVIX_TRY_LET(changes, db::record_search_result(*runner.engine.db, query_id, answer, job_id,
                                                    runner.engine.clock()));
  if (auto raised = rank_alerts(runner, query_id, query, changes); !raised) return raised;
  announce_keyword(runner, query_id);
  return {};
}

// The numeric App Store id of a result key: digits, optionally after one "+".
std::optional<std::uint64_t> pool_app_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  return core::parse_decimal(key);
}

}  // namespace

bool shared_answer_usable(std::int64_t at, std::int64_t now) {
  // An answer exactly kSharedAnswerMaxAge old is refused, while one dated exactly
  // kSharedAnswerSkew ahead is still accepted.
  return now - kSharedAnswerMaxAge < at && at <= now + kSharedAnswerSkew;
}

JobResult run_search_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  if (!job.query_id) return {};
  const std::int64_t query_id = *job.query_id;
  QUORVIX_TRY_LET(query, db::query_info(*runner.engine.db, query_id));

  // The entry goes whether or not it is used: one shared answer serves one search at most.
  auto shared =
      runner.engine.shared_answers.take(pool_key(query.text, query.country, query.platform));
  if (shared && shared_answer_usable(shared->at, runner.engine.clock())) {
    return record_shared(runner, query_id, query, *shared, job.id);
  }

  QUORVIX_TRY_LET(answer, runner.store->search(query.text, query.country, query.platform, stop));
  // An empty answer may be genuine or a sign that the store cannot be read. The probe word tells
  // them apart: if it finds something, the empty answer is recorded as real; if it is empty too,
  // the job fails and nothing is recorded.
  if (answer.empty()) {
    QUORVIX_TRY_LET(probe, runner.store->search(kProbeWord, query.country, query.platform, stop));
    if (probe.empty()) {
      return std::unexpected(stores::StoreError::unreadable("an empty answer for every word"));
    }
  }
  return finish_search(runner, query_id, query, answer, job.id);
}

JobResult finish_search(Runner& runner, std::int64_t query_id, const db::QueryInfo& query,
                        std::span<const core::AppInfo> results,
                        std::optional<std::int64_t> job_id) {
  Engine& engine = runner.engine;
  // One time stamps the record, the pool payload and the outbox entry.
  const std::int64_t at = engine.clock();
  db::SearchAnswer answer{.results = {results.begin(), results.end()}, .ids = {}, .at = at};
  QUORVIX_TRY_LET(changes, db::record_search_result(*engine.db, query_id, answer, job_id, at));
  if (auto raised = rank_alerts(runner, query_id, query, changes); !raised) return raised;

  if (engine.settings.copy().shared_results) {
    PoolItem item =
        pool_item(results, core::keyword_norm(query.text), query.country, query.platform, at);
    // The result is already recorded by now, so a failed enqueue is only logged and the job still
    // succeeds.
    if (auto queued = db::enqueue_outbox(*engine.db, "pool", item.payload, item.key, at); !queued) {
      spdlog::warn("outbox: {}", queued.error().text);
    }
  }
  announce_keyword(runner, query_id);
  return {};
}

PoolItem pool_item(std::span<const core::AppInfo> results, std::string_view norm,
                   std::string_view country, core::Platform platform, std::int64_t at) {
  nlohmann::json apps = nlohmann::json::array();
  for (const core::AppInfo& app : results) {
    // Keys that do not parse as a number are left out, the rest keep their rank order: "+123", "x"
    // and "45" give [123, 45].
    if (auto id = pool_app_id(app.key)) apps.push_back(*id);
  }
  // Taken before apps is moved into the payload, and counts the ids kept, not the results
  // received.
  const std::size_t total = apps.size();
  // Plain json keeps its keys in byte order, which the key below is computed over.
  nlohmann::json payload = {{"apps", std::move(apps)},
                            {"at", utc_millis_text(at)},
                            {"country", country},
                            {"keyword", norm},
                            {"platform", core::platform_text(platform)},
                            {"total", total}};
  // The same payload gives the same key, and since the payload holds the time, the same results
  // read at another second get a different one.
  std::string key = "pool-" + sha256_hex(payload.dump()).substr(0, 32);
  return {std::move(payload), std::move(key)};
}

std::string utc_millis_text(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds(seconds)};
  // Rounding down keeps times before 1970 right: -1 becomes 1969-12-31T23:59:59.000Z, where
  // truncation would pick 1970-01-01. A later example is 90061, which gives
  // 1970-01-02T01:01:01.000Z.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.000Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

}  // namespace quorvix::engine
