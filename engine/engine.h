#pragma once

// The shared engine handle: every task, request and tool call holds a reference to it.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/source.h"
#include "db/db.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/events.h"
#include "engine/job_permits.h"
#include "engine/locked.h"
#include "engine/planning/pool_answers.h"
#include "engine/requests_in_flight.h"
#include "engine/server/client.h"
#include "engine/server/server_wake.h"
#include "engine/settings/secrets.h"
#include "engine/settings/settings.h"
#include "engine/task_group.h"
#include "engine/wake_signal.h"
#include "stores/fetcher.h"

namespace quorvix::engine {

// The last AI client seen: its name, what it did ("connected", "used …") and when.
struct AiSeen {
  std::string client;
  std::string status;
  std::int64_t at = 0;
  bool operator==(const AiSeen&) const = default;
};

// A store source's slow-down: until when (Unix seconds) and how many in a row.
struct Slowdown {
  std::int64_t until = 0;
  std::uint64_t count = 0;
  bool operator==(const Slowdown&) const = default;
};

inline constexpr std::int64_t kAiSeenNotWritten = std::numeric_limits<std::int64_t>::min();

struct Engine {
  Engine(std::filesystem::path data_dir, std::shared_ptr<db::Db> db,
         std::shared_ptr<SecretStore> secrets, Clock clock, ServerClient server,
         std::optional<stores::Fetcher> fetcher = std::nullopt)
      : data_dir(std::move(data_dir)),
        db(std::move(db)),
        secrets(std::make_shared<KeyringGate>(std::move(secrets))),
        clock(std::move(clock)),
        server(std::move(server)),
        fetcher(std::move(fetcher)) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  const std::filesystem::path data_dir;
  const std::shared_ptr<db::Db> db;
  const std::shared_ptr<KeyringGate> secrets;
  const Clock clock;
  const ServerClient server;
  // The shared store fetcher; none where nothing is fetched (the Google Play route then
  // has nowhere to go).
  const std::optional<stores::Fetcher> fetcher;

  Locked<Settings> settings;  // changed only by update_settings
  // The secret "ai-token" and the device's signing key: empty and none until the keyring
  // answered (secrets->is_answered()).
  Locked<std::string> mcp_token;
  Locked<std::optional<DeviceKey>> device_key;
  Locked<std::map<std::string, Slowdown>> slowdowns;             // by source id
  Locked<std::map<core::Source, std::uint64_t>> failure_counts;  // failures in a row
  Locked<std::optional<std::string>> mcp_address;                // of the running MCP server
  Locked<std::optional<AiSeen>> ai_seen;                         // since this start
  // When this run last wrote ai_seen into its row (kAiSeenNotWritten: not yet), and whether
  // the row lacks the newest; both change under ai_seen's lock.
  std::atomic<std::int64_t> ai_seen_written{kAiSeenNotWritten};
  std::atomic<bool> ai_seen_unwritten{false};
  PoolAnswers shared_answers;  // from the check run's pool lookup, for the search jobs

  std::atomic<bool> stopping{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> online{true};
  std::atomic<bool> on_battery{false};
  std::atomic<bool> alerts_pending{false};  // the newest run has still to be announced
  // The newest run whose end was announced (or that had ended before this start), so that
  // every run is announced once however it closes.
  std::atomic<std::int64_t> announced_run{0};
  // Seconds of the maker's server's clock ahead of ours; follows the server's 401 answers.
  std::atomic<std::int64_t> clock_offset{0};
  ServerWake server_wake;     // ends the server task's wait early
  RequestsInFlight requests;  // counted by run_method; the warming waits for none

  WakeSignal wake;
  JobPermits job_permits{kJobsAtOnce};
  EventChannel events;
  std::mutex backups;     // one backup at a time, so two never share a name
  std::mutex play_route;  // one rebuild of the Google Play route at a time
  TaskGroup long_lived;   // the source workers, the scheduler and the server task
  TaskGroup tasks;        // short and blocking tasks, joined at shutdown
};

// The long-lived parts that start_engine runs, each on a thread of its own with the engine
// and a stop token; an empty one is not started.
struct EngineTasks {
  std::function<void(Engine&)> apply_play_proxy = {};
  std::function<void(Engine&, core::Source, std::stop_token)> runner_worker = {};
  std::function<void(Engine&, std::stop_token)> scheduler_loop = {};
  std::function<void(Engine&, std::stop_token)> server_task = {};
  // Runs once on a worker's thread before any worker takes its first job; the start does not
  // wait for it.
  std::function<void(Engine&)> before_first_job = {};
};

// Builds the Play route, then starts one worker per source in source order, the
// scheduler and the server task. The tasks run until stop_engine.
void start_engine(Engine& engine, EngineTasks tasks);

// Sets `stopping`, gives up the calls that wait on a keyring's prompt, asks every task to
// stop, wakes the waiting ones and joins them all; then writes the AI client's use that its
// row still lacks.
// Safe to call more than once; the engine starts nothing afterwards.
void stop_engine(Engine& engine);

// Writes the last AI client seen into the row "ai_seen" when the row lacks it; a failed write
// leaves it for the next try.
void save_ai_seen(Engine& engine);

// Wakes every worker that waits for work at this moment.
void wake_runner(Engine& engine);

// Stores the row "paused", then the flag; wakes the workers and sends "progress".
std::expected<void, ApiError> set_paused(Engine& engine, bool paused);

}  // namespace quorvix::engine
