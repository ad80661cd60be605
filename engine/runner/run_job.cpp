/*
 * Routes a taken job to the function for its kind through one fixed table, and holds the error
 * text and payload readers that job code can share. The readers report malformed json through
 * their return value, leaving the decision to the caller.
 */
#include "engine/runner/run_job.h"

#include <spdlog/spdlog.h>

#include <variant>

#include "engine/runner/chart_job.h"
#include "engine/runner/developer_job.h"
#include "engine/runner/hints_job.h"
#include "engine/runner/lookup_job.h"
#include "engine/runner/page_job.h"
#include "engine/runner/play_search_job.h"
#include "engine/runner/reach_job.h"
#include "engine/runner/reviews_job.h"
#include "engine/runner/search_job.h"
#include "engine/runner/worker.h"

namespace quorvix::engine {

namespace {

// A new job kind needs an entry here to be run; the lookup takes the first entry whose kind
// matches.
constexpr std::array kJobKinds = {
    JobKindInfo{db::kSearchKind, run_search_job},
    JobKindInfo{kLookupKind, run_lookup_job},
    JobKindInfo{"developer", run_developer_job},
    JobKindInfo{"page", run_page_job},
    JobKindInfo{"reviews", run_reviews_job},
    JobKindInfo{"chart", run_chart_job},
    JobKindInfo{"play", run_play_job},
    JobKindInfo{kReachKind, run_reach_job},
    JobKindInfo{kHintsKind, run_hints_job},
    JobKindInfo{kPlaySearchKind, run_play_search_job},
};

}  // namespace

// The span views the static table, so it stays valid after the call.
const std::span<const JobKindInfo> job_kinds() { return kJobKinds; }

std::string engine_error_text(const EngineError& error) {
  if (const auto* store = std::get_if<stores::StoreError>(&error)) {
    return stores::store_error_technical(*store);
  }
  // Anything that is not a store error is taken to be a DbError; std::get would throw if the
  // variant held a third type.
  return std::get<db::DbError>(error).text;
}

JobResult run_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  for (const JobKindInfo& info : kJobKinds) {
    if (info.kind == job.kind) return info.run(runner, job, std::move(stop));
  }
  spdlog::error("unknown job {}", job.kind);
  return {};
}

// A payload that is no object, a missing field and a value of another type all give the empty
// text, so a caller cannot tell them from a field that is really empty.
std::string payload_text(const nlohmann::json& payload, std::string_view key) {
  if (!payload.is_object()) return {};
  auto found = payload.find(key);
  if (found == payload.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::optional<std::vector<std::string>> text_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const nlohmann::json& item : value) {
    // One wrong item rejects the whole list: ["a", 1] gives none, while [] gives an empty list.
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace quorvix::engine
