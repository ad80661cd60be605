#pragma once

// Where a watched app stood in a check, and rank lines over days, as the checks recorded them.

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvix::db {

// Where the product's App Store app stood in one check.
struct RankState {
  enum class Kind { Ranked, NotInResults, Failed, NeverChecked };

  Kind kind = Kind::NeverChecked;
  std::uint32_t rank = 0;             // Ranked: 1 is the first place
  std::uint32_t total = 0;            // Ranked, NotInResults: results of that check
  std::optional<std::uint32_t> last;  // Failed: the place of the check before, if placed

  static RankState ranked(std::uint32_t rank, std::uint32_t total) {
    return {Kind::Ranked, rank, total, std::nullopt};
  }
  static RankState not_in_results(std::uint32_t total) {
    return {Kind::NotInResults, 0, total, std::nullopt};
  }
  static RankState failed(std::optional<std::uint32_t> last) { return {Kind::Failed, 0, 0, last}; }
  static RankState never_checked() { return {}; }

  bool operator==(const RankState&) const = default;
};

// {"state":"ranked","rank":R,"total":N}, {"state":"not_in_results","total":N},
// {"state":"failed","last":R|null} or {"state":"never_checked"}.
void to_json(nlohmann::json& j, const RankState& state);

// A rank line over consecutive days, oldest first: none when there was no check that looked
// for the app, 0 when it was not in the results, else its place.
using DaySlots = std::vector<std::optional<std::int64_t>>;

// An array of numbers and nulls.
nlohmann::json day_slots_json(const DaySlots& slots);

}  // namespace quorvix::db
