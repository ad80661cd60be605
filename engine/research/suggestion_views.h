#pragma once

// What the App Store suggests while a search is typed, as the program stored it: the long
// tail of a product's keywords, chosen lists, the brands of a product and its competitors,
// and how the lists changed over the last week and against a year ago.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/observations/reach.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

inline constexpr std::size_t kListPairs = 12;
// A stored list older than this is asked for again by the lists view.
inline constexpr std::int64_t kListFreshSecs = 86'400;

struct TailItem {
  std::string text;        // trimmed
  std::int64_t place = 0;  // counts every entry of the stored list, from 1
  bool tracked = false;
};

struct TailRow {
  std::string keyword;  // the start, a norm
  std::optional<std::int64_t> at;
  std::vector<TailItem> searches;
};

struct StartList {
  std::string start;    // a norm
  std::string country;  // as the request gave it
  std::optional<std::int64_t> at;
  std::optional<std::vector<std::string>> list;
};

struct BrandRow {
  std::string name;
  bool own = false;
  std::optional<std::int64_t> rival_id;
  std::optional<db::ReachLatest> suggested;
  std::vector<std::string> after;
  std::optional<std::int64_t> at;
};

struct SuggestMove {
  std::string start;
  std::string text;
  std::string kind;  // "entered", "up", "down" or "left"
  std::optional<std::int64_t> before;
  std::optional<std::int64_t> now;
  std::string day;

  bool operator==(const SuggestMove&) const = default;
};

struct YearAgo {
  std::string start;
  std::string day;
  std::vector<std::string> list;
  std::vector<std::string> now;
};

struct Trends {
  std::string from;
  std::vector<SuggestMove> moves;
  std::vector<YearAgo> year_ago;
  std::optional<std::string> season_from;
};

void to_json(nlohmann::json& j, const TailItem& item);
void to_json(nlohmann::json& j, const TailRow& row);
void to_json(nlohmann::json& j, const StartList& list);
void to_json(nlohmann::json& j, const BrandRow& row);
void to_json(nlohmann::json& j, const SuggestMove& move);
void to_json(nlohmann::json& j, const YearAgo& year_ago);
void to_json(nlohmann::json& j, const Trends& trends);

// Each start with each country, start by start, the first twelve pairs.
std::vector<std::pair<std::string, std::string>> start_country_pairs(
    std::span<const std::string> starts, std::span<const std::string> countries);

// The norms of the product's iPhone keywords in the country, in tracked order, each once.
std::expected<std::vector<std::string>, ApiError> tail_starts(Engine& engine,
                                                              std::int64_t product_id,
                                                              std::string_view country);

// With a text, its norm alone (refused when empty), queued when nothing is stored; without,
// the product's keywords, never queued. A country outside the table queues nothing.
std::expected<std::vector<TailRow>, ApiError> suggest_tail(Engine& engine, std::int64_t product_id,
                                                           std::string_view country,
                                                           std::optional<std::string_view> text);

// Queues the pairs whose list is missing or older than a day, in table countries only.
std::expected<std::vector<StartList>, ApiError> suggest_lists(
    Engine& engine, std::span<const std::pair<std::string, std::string>> pairs);

std::expected<std::vector<BrandRow>, ApiError> suggest_brands(Engine& engine,
                                                              std::int64_t product_id,
                                                              std::string_view country);

std::expected<Trends, ApiError> suggest_history(Engine& engine, std::int64_t product_id,
                                                std::string_view country);

}  // namespace quorvix::engine
