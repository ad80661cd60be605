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
#include "engine/settings/settings.h"

namespace quorvix::engine::api {

// The value, or null when there is none.
template <class T>
nlohmann::json or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The same value with every object's keys in byte order.
nlohmann::json sorted(const nlohmann::ordered_json& value);

nlohmann::json rival_json(const db::Rival& rival);
nlohmann::json product_json(const db::Product& product);
nlohmann::json library_json(const db::Library& library);
// Each product's keyword spread: how many rank first, in the top ten, anywhere, out, waiting.
nlohmann::json product_summaries_json(std::span<const db::ProductSummary> rows);
nlohmann::json undo_entries_json(std::span<const db::UndoEntry> entries);
nlohmann::json country_status_json(std::span<const db::CountryStatus> lines);
// The whole built-in country table, in its order.
nlohmann::json countries_json();
nlohmann::json settings_answer(const Settings& settings);
nlohmann::json failed_checks_json(std::span<const db::FailedCheck> checks);

// A slowed source as the status lists it.

}  // namespace quorvix::engine::api
