#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_info.h"
#include "stores/error.h"

namespace quorvix::stores {

// The App Store's search, lookup and developer-apps answers: one JSON document whose "results"
// list holds app records.

// A category named from the store's genre table when the id is one of its ids, else with the
// store's own name.
core::Category category_of_genre(std::string_view id, std::string_view name);

// One element of "results" as an app, or none when it is not an app.
std::optional<core::AppInfo> parse_lookup_app(const nlohmann::json& element);

// The apps of one answer, in the answer's order. An answer without apps is empty when it has
// fewer than 6 elements (nothing found) and unreadable otherwise (the layout changed).
StoreResult<std::vector<core::AppInfo>> parse_search_answer(std::string_view text);

// The text as one JSON document, or Unreadable with the reader's message and position.
StoreResult<nlohmann::json> parse_json_answer(std::string_view text);

}  // namespace quorvix::stores
