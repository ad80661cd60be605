/*
 * Reads the apps out of a Google Play search page. The blocks from data_blocks are tried at a
 * fixed path first, and only if no array is there does a walk through every block look for arrays
 * whose first three entries read as hits. The largest candidate wins, and read_hit turns its
 * entries into hits, skipping those it cannot read.
 */
#include "stores/play_search.h"

#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "stores/json_pointer.h"
#include "stores/play_details.h"

namespace quorvix::stores {

using nlohmann::json;

namespace {

constexpr std::string_view kResultList = "/0/1/0/22/0";

// Reads one result entry E: E[0] is the app's array A.
std::optional<PlayHit> read_hit(const json& entry) {
  if (!entry.is_array() || entry.empty()) return std::nullopt;
  const json& app = entry[0];
  const json* package = resolve_pointer(app, "/0/0");
  if (package == nullptr || !package->is_string()) return std::nullopt;
  if (!play_package_ok(package->get_ref<const std::string&>())) return std::nullopt;
  // resolve_pointer copes with any kind of node, but app[3] does not, so the kind and size are
  // tested before it. A package and a name are required; developer and rating may be missing.
  if (!app.is_array() || app.size() < 4 || !app[3].is_string()) return std::nullopt;
  PlayHit hit;
  hit.package = package->get<std::string>();
  hit.name = app[3].get<std::string>();
  if (app.size() >= 15 && app[14].is_string()) hit.developer = app[14].get<std::string>();
  if (const json* rating = resolve_pointer(app, "/4/1"); rating != nullptr && rating->is_number()) {
    hit.rating = rating->get<double>();
  }
  return hit;
}

bool looks_like_result_list(const json& node) {
  return node.is_array() && node.size() > 2 && read_hit(node[0]) && read_hit(node[1]) &&
         read_hit(node[2]);
}

// Every array of a block, an array before its elements, that reads like a result list. The walk
// keeps its own stack, so a deeply nested page cannot exhaust the thread's.
void walk_for_lists(const json& block, std::vector<const json*>& found) {
  std::vector<const json*> stack{&block};
  while (!stack.empty()) {
    const json* node = stack.back();
    stack.pop_back();
    if (!node->is_array()) continue;
    if (looks_like_result_list(*node)) found.push_back(node);
    for (auto it = node->rbegin(); it != node->rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace

StoreResult<std::vector<PlayHit>> parse_play_search(std::string_view page) {
  std::vector<json> blocks = data_blocks(page);
  std::vector<const json*> candidates;
  for (const json& block : blocks) {
    const json* list = resolve_pointer(block, kResultList);
    // Even an empty array counts, which keeps the walk from running; if no larger list turns up,
    // the answer is an empty success.
    if (list != nullptr && list->is_array()) candidates.push_back(list);
  }
  if (candidates.empty()) {
    for (const json& block : blocks) walk_for_lists(block, candidates);
  }
  if (candidates.empty()) return std::unexpected(StoreError::unreadable("no search results"));

  const json* list = candidates.front();
  for (const json* candidate : candidates) {
    // On a tie the later list wins: of sizes 5, 20 and 20 the third is taken.
    if (candidate->size() >= list->size()) list = candidate;
  }
  std::vector<PlayHit> hits;
  std::unordered_set<std::string> seen;
  for (const json& entry : *list) {
    auto hit = read_hit(entry);
    // Only a readable entry claims its package, so a malformed one does not hide a later good one.
    if (hit && seen.insert(hit->package).second) hits.push_back(std::move(*hit));
  }
  return hits;
}

}  // namespace quorvix::stores
