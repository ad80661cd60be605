#pragma once

// The ratings and review tools: app_ratings, app_reviews and review_topics, with the
// choice of store app entries they read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools/frame.h"

namespace quorvix::mcp {

// The store app entries of an app or competitor for a store choice: "play" its Google Play
// entry (else App Store), "both" App Store then Google Play, anything else App Store (else
// Google Play). Null entries are left out.
std::vector<nlohmann::json> pick_stores(std::string_view store, const nlohmann::json& owner);

// The columns of review_topics: the product's entries, then each competitor's (only the one
// that "competitor" names when it is a whole number), each with its owner's name.
std::vector<ToolTarget> review_subjects(std::string_view store, const nlohmann::json& product,
                                        const nlohmann::json& args);
// Every competitor in a store with its App Store entry, else its Google Play entry.
std::vector<ToolTarget> rival_subjects(const nlohmann::json& product);
nlohmann::json subject_ids(const std::vector<ToolTarget>& subjects);

// The whole numbers of the "stars" list, in order; others dropped.
nlohmann::json star_list(const nlohmann::json& args);

ToolResult app_ratings(const EngineCall& call, const nlohmann::json& args,
                       const nlohmann::json& library);
ToolResult app_reviews(const EngineCall& call, const nlohmann::json& args,
                       const nlohmann::json& library);
ToolResult review_topics(const EngineCall& call, const nlohmann::json& args,
                         const nlohmann::json& library);

}  // namespace quorvix::mcp
