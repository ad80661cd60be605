/*
 * Turns rank states and day lines into JSON, writing an absent optional as null so that keys and
 * array positions stay in place.
 */
#include "db/observations/ranks.h"

namespace quorvix::db {

namespace {

nlohmann::json optional_json(const auto& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

}  // namespace

void to_json(nlohmann::json& j, const RankState& state) {
  using Kind = RankState::Kind;
  switch (state.kind) {
    case Kind::Ranked:
      j = {{"state", "ranked"}, {"rank", state.rank}, {"total", state.total}};
      return;
    case Kind::NotInResults:
      j = {{"state", "not_in_results"}, {"total", state.total}};
      return;
    case Kind::Failed:
      j = {{"state", "failed"}, {"last", optional_json(state.last)}};
      return;
    // Leaves the switch for the assignment below it, so j is set on every path.
    case Kind::NeverChecked:
      break;
  }
  j = {{"state", "never_checked"}};
}

// Slot i stays element i, because an absent day is pushed as null and not skipped.
nlohmann::json day_slots_json(const DaySlots& slots) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& slot : slots) out.push_back(optional_json(slot));
  return out;
}

}  // namespace quorvix::db
