/*
 * Writes rank states, rank lines and difficulties as JSON, and looks up the day from which an app
 * is watched.
 */
#include "db/library/keyword_table.h"

namespace quorvix::db {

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
      j = {{"state", "failed"}, {"last", state.last ? nlohmann::json(*state.last) : nullptr}};
      return;
    case Kind::NeverChecked:
      break;
  }
  j = {{"state", "never_checked"}};
}

nlohmann::json day_slots_json(const DaySlots& slots) {
  nlohmann::json out = nlohmann::json::array();
  // A day without a check becomes null instead of being left out, so positions still match days:
  // 3, none, 0 gives [3,null,0].
  for (const auto& slot : slots) out.push_back(slot ? nlohmann::json(*slot) : nlohmann::json());
  return out;
}

void to_json(nlohmann::json& j, const Difficulty& difficulty) {
  j = {{"value", difficulty.value},
       {"fromRatings", difficulty.from_ratings},
       {"fromNames", difficulty.from_names}};
}

DbResult<std::int64_t> watched_since(Connection& conn, std::optional<std::int64_t> app_id) {
  if (!app_id) return kNeverWatched;
  auto since =
      conn.query_optional<std::int64_t>("SELECT since FROM watched WHERE app_id=?1", *app_id);
  // Only a failed query is an error here; a missing row is an empty optional inside a good result
  // and reads as kNeverWatched below.
  if (!since) return std::unexpected(std::move(since.error()));
  return since->value_or(kNeverWatched);
}

}  // namespace quorvix::db
