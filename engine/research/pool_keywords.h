#pragma once

// The keywords the maker's shared pool has seen one App Store app rank for in one country.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace quorvix::engine {

// So that a slow maker's server cannot hold up the discover answer.
inline constexpr std::chrono::milliseconds kPoolKeywordsLimit{3'000};

using PoolKeywords = std::vector<std::pair<std::string, std::int64_t>>;  // (keyword, rank)

// The path asked for: the App Store id and the table's country code, each percent-encoded;
// none for a key that is not an App Store id or a country outside the table.
std::optional<std::string> pool_keywords_path(std::string_view app_key, std::string_view country);

// Never fails: a refusal, another answer, a key or country that may not go into an address
// and the end of the three seconds all give an empty list. The index comes back unchanged, so
// that callers running several at once can match the lists to their apps.
std::pair<std::size_t, PoolKeywords> pool_app_keywords(Engine& engine, std::size_t index,
                                                       std::string_view app_key,
                                                       std::string_view country);

// The (keyword, rank) pairs of the pool's "keywords" elements for one country: an object whose
// "country" equals it exactly, whose "keyword" is a text and whose "rank" is a whole number that
// fits 64 bits; anything else is passed over.
std::vector<std::pair<std::string, std::int64_t>> pool_keyword_rows(
    std::span<const nlohmann::json> keywords, std::string_view country);

}  // namespace quorvix::engine
