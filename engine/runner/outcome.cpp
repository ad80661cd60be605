/*
 * Turns a job's result into its next state in the jobs table and updates what the engine knows of
 * the source and the connection. apply_outcome picks the path: success clears the source's
 * slow-down, an offline or slowed answer requeues the job with its attempt given back, and other
 * failures climb the retry delays until the job is given up. Slow-downs live in engine.slowdowns
 * and are reached through its with call; a change is written to the settings inside that same
 * call.
 */
#include "engine/runner/outcome.h"
#include "core/try.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <variant>

#include "engine/planning/source_health.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine {

namespace {

using stores::StoreErrorKind;

// One sentence per store error, in the order of StoreErrorKind.
constexpr std::array<std::string_view, 8> kStoreFailureReasons = {
    "The store slowed us down.",
    "There was no connection.",
    "The store did not answer.",
    "The store did not answer.",
    "The store changed something. We are on it.",
    "It is not in this store.",
    "This page is closed to automated visits.",
    "Your proxy did not answer, so Play ranks are waiting.",
};
constexpr std::string_view kDbFailureReason = "It could not be saved.";

const stores::StoreError* store_error(const JobResult& result) {
  return result ? nullptr : std::get_if<stores::StoreError>(&result.error());
}

void finish_done(Engine& engine, const db::Job& job, bool ok, std::string_view log_prefix) {
  auto done = db::job_done(*engine.db, job.id, ok, engine.clock());
  if (!done && !log_prefix.empty()) spdlog::error("{}{}", log_prefix, done.error().text);
}

void on_success(Runner& runner, const db::Job& job, core::Source source) {
  Engine& engine = runner.engine;
  set_online(engine, true);
  source_recovered(engine, source);
  const std::string id(core::source_id(source));
  // erase answers 0 when the source was not slowed, so the settings write and the event happen
  // only when an entry was removed. The count goes with it, so the next slow-down starts again at
  // 900 seconds.
  bool ended = engine.slowdowns.with([&](std::map<std::string, Slowdown>& slowdowns) {
    if (slowdowns.erase(id) == 0) return false;
    (void)save_slowed(*engine.db, slowdowns);
    return true;
  });
  if (ended) engine.events.send({{"type", "slowed"}, {"source", id}, {"until", nullptr}});
  // A search answer finished its row already; finishing a job that is gone is no error.
  finish_done(engine, job, true, "job_done: ");
}

void on_slowed(Runner& runner, const db::Job& job, core::Source source,
               const stores::StoreError& error) {
  Engine& engine = runner.engine;
  const std::int64_t now = engine.clock();
  requeue_job(*engine.db, job.id, now, false);
  set_online(engine, true);
  const std::string id(core::source_id(source));
  // Caps the store's figure at half the int64 range before the cast, which leaves room to add the
  // clock time below without overflow. A missing figure counts as 0.
  const std::int64_t retry_after = static_cast<std::int64_t>(
      std::min<std::uint64_t>(error.retry_after.value_or(0), INT64_MAX / 2));
  std::int64_t until = engine.slowdowns.with([&](std::map<std::string, Slowdown>& slowdowns) {
    Slowdown& entry = slowdowns[id];
    // A new entry has count 0, so slow-downs with no success between them last 900, 3600, then
    // 14400 seconds, the index staying at 2 from there. A longer retry_after wins: 7200 at count 1
    // gives 7200, at count 2 still 14400.
    std::int64_t base = kSlowdownLengths[std::min<std::uint64_t>(entry.count, 2)];
    entry.until = now + std::max(base, retry_after);
    entry.count += 1;
    (void)save_slowed(*engine.db, slowdowns);
    return entry.until;
  });
  engine.events.send({{"type", "slowed"},
                      {"source", id},
                      {"label", core::source_label(source)},
                      {"until", until}});
}

void give_up(Engine& engine, const db::Job& job, std::string_view reason) {
  const std::int64_t now = engine.clock();
  db::DbResult<void> written;
  if (job.kind == db::kSearchKind && job.query_id) {
    // The reason and the end of the job share one transaction, so neither is stored without the
    // other. On a conflict the existing row takes the new time and reason.
    written = engine.db->write([&](db::Writer& w) -> db::DbResult<void> {
      QUORVIX_TRY(
          w->execute("INSERT INTO failures VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
                     "at=excluded.at,reason=excluded.reason",
                     *job.query_id, now, reason));
      return db::finish_job(w, job.id, false, false, now);
    });
  } else {
    written = db::job_done(*engine.db, job.id, false, now);
  }
  // When that write fails, one more try finishes the job without a reason; the result of this
  // second try is ignored.
  if (!written) {
    spdlog::error("giving up: {}", written.error().text);
    (void)db::job_done(*engine.db, job.id, false, now);
  }
}

void on_failure(Runner& runner, const db::Job& job, core::Source source, const EngineError& error) {
  Engine& engine = runner.engine;
  spdlog::warn("{} (kind {}, attempt {})", engine_error_text(error), job.kind, job.attempts);
  const auto* store = std::get_if<stores::StoreError>(&error);
  if (store && store->kind == StoreErrorKind::Unreadable) {
    source_failed(engine, source);
  }
  if (job.attempts < kGiveUpAttempt) {
    // Attempts 1 to 4 wait 30, 120, 600 and 3600 seconds; the fifth is given up below. The clamp
    // keeps attempts of 0 on the first delay instead of indexing before the array.
    std::int64_t index = std::clamp<std::int64_t>(job.attempts - 1, 0, kRetryDelays.size() - 1);
    requeue_job(*engine.db, job.id, engine.clock() + kRetryDelays[index], true);
    return;
  }
  give_up(engine, job, failure_reason(error));
}

}  // namespace

Outcome apply_outcome(Runner& runner, const db::Job& job, core::Source source,
                      const JobResult& result) {
  Engine& engine = runner.engine;
  if (result) {
    on_success(runner, job, source);
    return Outcome::GoOn;
  }
  if (const stores::StoreError* store = store_error(result)) {
    switch (store->kind) {
      case StoreErrorKind::Offline:
        requeue_job(*engine.db, job.id, engine.clock() + kOfflineRetry, false);
        set_online(engine, false);
        return Outcome::Offline;
      case StoreErrorKind::Slowed:
        on_slowed(runner, job, source, *store);
        return Outcome::GoOn;
      case StoreErrorKind::NotFound:
        // For other kinds a missing item is a final answer, so the job ends as done without a
        // retry. A search leaves the switch and goes through the retries to give_up, which stores
        // a reason for its query.
        if (job.kind != db::kSearchKind) {
          finish_done(engine, job, true, "");
          return Outcome::GoOn;
        }
        break;
      default:
        break;
    }
  }
  on_failure(runner, job, source, result.error());
  return Outcome::GoOn;
}

// ?3 is 0 for a counted try and 1 for an uncounted one: a job at attempts 3 stays at 3 or goes
// back to 2. A failed write is only logged.
void requeue_job(db::Db& db, std::int64_t job_id, std::int64_t next_at, bool counted) {
  auto written = db.write([&](db::Writer& w) {
    return w->execute(
        "UPDATE jobs SET state='queued', next_at=?2, attempts=attempts-?3 WHERE id=?1", job_id,
        next_at, std::int64_t{counted ? 0 : 1});
  });
  if (!written) spdlog::error("job_again: {}", written.error().text);
}

std::string slowed_text(const std::map<std::string, Slowdown>& slowdowns) {
  std::string text = "{";
  bool first = true;
  for (const auto& [source, entry] : slowdowns) {
    if (!first) text += ',';
    first = false;
    text += nlohmann::json(source).dump();
    fmt::format_to(std::back_inserter(text), ":[{},{}]", entry.until, entry.count);
  }
  text += '}';
  return text;
}

db::DbResult<void> save_slowed(db::Db& db, const std::map<std::string, Slowdown>& slowdowns) {
  const std::string text = slowed_text(slowdowns);
  QUORVIX_TRY(db.write([&](db::Writer& w) { return put_setting(w, setting_key::kSlowed, text); }));
  return {};
}

std::optional<std::int64_t> slowed_until(Engine& engine, core::Source source, std::int64_t now) {
  const std::string id(core::source_id(source));
  return engine.slowdowns.with(
      [&](std::map<std::string, Slowdown>& slowdowns) -> std::optional<std::int64_t> {
        auto found = slowdowns.find(id);
        // The end is exclusive: with until 1000 the source is slowed at 999 and free at 1000. The
        // expired entry stays in the map, because its count sets the length of the next slow-down.
        if (found == slowdowns.end() || now >= found->second.until) return std::nullopt;
        return found->second.until;
      });
}

std::string_view failure_reason(const EngineError& error) {
  if (const auto* store = std::get_if<stores::StoreError>(&error)) {
    // The enum value is the index, so a new StoreErrorKind needs its sentence at the same position
    // in the array.
    return kStoreFailureReasons[static_cast<std::size_t>(store->kind)];
  }
  return kDbFailureReason;
}

}  // namespace quorvix::engine
