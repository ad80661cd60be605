#pragma once

// The JSON form of the records that requests answer. Every object keeps its keys in byte
// order (plain nlohmann::json), every key is present and an absent value is null.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/jobs.h"
#include "db/library/check_order.h"
#include "db/library/library.h"
#include "db/observations/failures.h"
#include "db/undo.h"
#include "engine/settings.h"

namespace quorvix::engine::api {

// The same value with every object's keys in byte order.
nlohmann::json sorted(const nlohmann::ordered_json& value);

nlohmann::json rival_json(const db::Rival& rival);
nlohmann::json product_json(const db::Product& product);
nlohmann::json library_json(const db::Library& library);
nlohmann::json undo_entries_json(std::span<const db::UndoEntry> entries);
nlohmann::json country_status_json(std::span<const db::CountryStatus> lines);
// The whole built-in country table, in its order.
nlohmann::json countries_json();
nlohmann::json settings_answer(const Settings& settings);
nlohmann::json failed_checks_json(std::span<const db::FailedCheck> checks);

// A slowed source as the status lists it.
struct SlowedSource {
  std::string source;
  std::string label;
  std::int64_t until = 0;
};

struct RunnerStatus {
  db::RunProgress progress;
  std::int64_t left = 0;  // seconds the queue still needs
  bool paused = false;
  bool online = true;
  bool on_battery = false;
  std::vector<SlowedSource> slowed;  // in source order
  std::int64_t next_check = 0;
  std::vector<std::string> broken;  // labels
};

// One line of the sources view.
struct SourceLimit {
  std::string source;
  std::string label;
  std::int64_t waiting = 0;
  double per_minute = 0;  // not finite: null
  std::optional<std::int64_t> until;
};

nlohmann::json runner_status_json(const RunnerStatus& status);
nlohmann::json source_limits_json(std::span<const SourceLimit> limits);

}  // namespace quorvix::engine::api
