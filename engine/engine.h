#pragma once

// The shared engine handle: every task, request and tool call holds a reference to it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "db/db.h"
#include "engine/clock.h"
#include "engine/events.h"
#include "engine/locked.h"
#include "engine/secrets.h"
#include "engine/server/client.h"
#include "engine/settings.h"
#include "stores/fetcher.h"

namespace quorvix::engine {

// A store source's slow-down: until when (Unix seconds) and how many in a row.
struct Slowdown {
  std::int64_t until = 0;
  std::uint64_t count = 0;
  bool operator==(const Slowdown&) const = default;
};

inline constexpr std::ptrdiff_t kJobsAtOnce = 3;

struct Engine {
  Engine(std::filesystem::path data_dir, std::shared_ptr<db::Db> db,
         std::shared_ptr<SecretStore> secrets, Clock clock, ServerClient server,
         std::optional<stores::Fetcher> fetcher = std::nullopt, EventSink events = {})
      : data_dir(std::move(data_dir)),
        db(std::move(db)),
        secrets(std::move(secrets)),
        clock(std::move(clock)),
        server(std::move(server)),
        fetcher(std::move(fetcher)),
        events(std::move(events)) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::filesystem::path data_dir;
  const std::shared_ptr<db::Db> db;
  const std::shared_ptr<SecretStore> secrets;
  const Clock clock;
  const ServerClient server;
  // The shared store fetcher; none where nothing is fetched (the Google Play route then
  // has nowhere to go).
  const std::optional<stores::Fetcher> fetcher;
  const EventSink events;  // empty: events go nowhere

  Locked<Settings> settings;                          // changed only by update_settings
  Locked<std::string> mcp_token;                      // the secret "ai-token"
  Locked<std::map<std::string, Slowdown>> slowdowns;  // by source id

  std::atomic<bool> stopping{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> online{true};
  std::atomic<bool> on_battery{false};
  std::atomic<bool> alerts_pending{false};  // the newest run has still to be announced

  std::counting_semaphore<kJobsAtOnce> job_permits{kJobsAtOnce};
};

}  // namespace quorvix::engine
