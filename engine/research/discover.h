#pragma once

// Keywords a product could track in a country and does not yet: from the App Store results
// already checked, the maker's shared pool, the competitors' store names and the App Store's
// suggestions after the product's own keywords, each with why it was proposed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/norm.h"
#include "db/library/apps.h"
#include "db/library/keywords.h"
#include "db/library/popularity.h"
#include "engine/engine.h"
#include "engine/error.h"

namespace quorvix::engine {

inline constexpr std::size_t kPoolApps = 6;
inline constexpr std::size_t kCandidateMaxChars = 60;
inline constexpr std::size_t kDiscoverRows = 2000;
inline constexpr std::size_t kDiscoverHintJobs = 40;
inline constexpr std::int64_t kNoDifficulty = 101;  // sorts after every score

struct Candidate {
  std::string text;  // as first offered, trimmed
  std::vector<std::string> why;
};

// Gathers candidates by norm, leaving out what the product tracks.
class CandidateCollector {
 public:
  explicit CandidateCollector(const std::unordered_set<std::string>& skip) : skip_(skip) {}

  // Ignores an empty norm, one over 60 characters and a tracked one; a reason counts once.
  void add(std::string_view text, std::string_view reason);

  const std::map<std::string, Candidate>& candidates() const { return candidates_; }

 private:
  const std::unordered_set<std::string>& skip_;
  std::map<std::string, Candidate> candidates_;  // by norm
};

struct DiscoverRow {
  std::string text;
  std::optional<std::int64_t> query_id;
  db::Popularity popularity;
  std::optional<std::int64_t> difficulty;
  std::vector<std::optional<std::int64_t>> places;  // one per app
  std::vector<std::string> why;

  bool operator==(const DiscoverRow&) const = default;
};

struct Discovery {
  std::vector<db::App> apps;
  std::vector<DiscoverRow> rows;
  bool reading = false;  // suggestion jobs were queued
};

void to_json(nlohmann::json& j, const DiscoverRow& row);
void to_json(nlohmann::json& j, const Discovery& discovery);

// The checked queries by the norm of their text; of two with one norm the later stays.
std::map<std::string, const db::PlaceRow*> index_candidates(std::span<const db::PlaceRow> checked);

// One row per candidate in norm order; a failed popularity read shows as waiting.
std::vector<DiscoverRow> candidate_rows(const std::map<std::string, Candidate>& candidates,
                                        const std::map<std::string, const db::PlaceRow*>& index,
                                        std::size_t apps, db::Db& db, std::string_view country);

// Known popularity first (highest first), then more reasons, then easier, then the text's bytes.
void sort_rows(std::vector<DiscoverRow>& rows);

std::expected<Discovery, ApiError> discover(Engine& engine, std::int64_t product_id,
                                            std::string_view country, core::Platform platform);

}  // namespace quorvix::engine
