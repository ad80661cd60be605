#pragma once

// What the source workers and run_job share besides the engine: the store adapter, the
// shared answers of the pool, the job durations, and the alert steps, plugged in as
// functions.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/norm.h"
#include "core/page_diff.h"
#include "core/source.h"
#include "db/error.h"
#include "db/library/developers.h"
#include "db/observations/play_answers.h"
#include "db/observations/reviews.h"
#include "db/observations/search_results.h"
#include "engine/engine.h"
#include "engine/locked.h"
#include "engine/planning/chart_place.h"
#include "engine/server_call.h"
#include "engine/wake_signal.h"
#include "stores/error.h"
#include "stores/store_source.h"

namespace quorvix::engine {

// A job ends in success or the first store or database error it met.
using JobResult = std::expected<void, EngineError>;

// The text of the error as the log shows it.
std::string engine_error_text(const EngineError& error);

// The durations in seconds of a source's last jobs, oldest first.
inline constexpr std::size_t kDurationsKept = 20;
using Durations = std::map<core::Source, std::deque<double>>;

using AlertResult = std::expected<void, db::DbError>;

// Empty ones are skipped.
struct RunnerHooks {
  // The rank alert rules of a recorded search answer.
  std::function<std::expected<void, db::DbError>(Engine&, std::int64_t query_id,
                                                 std::string_view keyword, std::string_view country,
                                                 std::span<const db::RankChange>)>
      rival_rank_alerts;
  // The page rules of a stored page: a rating drop when both averages are given, and the
  // changes of a rival's page.
  std::function<AlertResult(Engine&, std::int64_t app_id, std::string_view country,
                            std::optional<double> average_before, std::optional<double> average_now,
                            std::span<const core::PageDiff>)>
      page_alerts;
  // The review rule over the reviews a job newly stored.
  std::function<AlertResult(Engine&, std::int64_t app_id, std::span<const db::Review>)>
      review_alerts;
  // The chart rule over a chart's watched places, in rank order.
  std::function<AlertResult(Engine&, std::string_view kind, std::string_view category,
                            std::string_view country, std::span<const ChartPlace>)>
      chart_alerts;
  // The new and gone apps of a followed developer.
  std::function<AlertResult(Engine&, std::string_view developer_id, const db::DeveloperCheck&)>
      developer_alerts;
  // The Google Play rank alert rules of a recorded Play search answer.
  std::function<AlertResult(Engine&, std::int64_t query_id, std::string_view keyword,
                            std::string_view country, std::span<const db::PlayRankChange>)>
      rank_alerts;
  // The suggestion alert rules of a reach reading against an earlier day's letters.
  std::function<AlertResult(Engine&, std::string_view keyword, std::string_view country,
                            std::optional<std::int64_t> letters_before,
                            std::optional<std::int64_t> letters_now)>
      suggest_alerts;
  // The maker's server for the shared Play pool; empty: the engine's own signed call.
  ServerCall server_call;
  // Hands the alerts raised during a run to delivery; the error's text when it failed.
  std::function<std::expected<void, std::string>(Engine&, bool digest)> dispatch_alerts;
};

// Runs an alert hook when it is plugged in; its error is the job's.
template <class Hook, class... Args>
JobResult run_alert_hook(const Hook& hook, Args&&... args) {
  if (!hook) return {};
  AlertResult raised = hook(std::forward<Args>(args)...);
  if (!raised) return std::unexpected(EngineError(std::move(raised.error())));
  return {};
}

// A worker's wait: until the time has passed, the wake signal after the ticket or a stop.
using RunnerWait =
    std::function<void(Engine&, WakeSignal::Ticket, std::chrono::seconds, std::stop_token)>;

// Waits on the engine's wake signal with a steady-clock deadline.
RunnerWait wake_or_timeout();

struct Runner {
  Runner(Engine& engine, std::shared_ptr<const stores::StoreSource> store, RunnerHooks hooks,
         RunnerWait wait = wake_or_timeout())
      : engine(engine), store(std::move(store)), hooks(std::move(hooks)), wait(std::move(wait)) {}
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  Engine& engine;
  const std::shared_ptr<const stores::StoreSource> store;  // the queued adapter
  const RunnerHooks hooks;
  const RunnerWait wait;

  Locked<Durations> durations;
};

}  // namespace quorvix::engine
