#pragma once

#include <array>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/jobs.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

using JobRunner = JobResult (*)(Runner&, const db::Job&, std::stop_token);

struct JobKindInfo {
  std::string_view kind;
  JobRunner run;
};

// The kinds this runner carries out, matched byte for byte.
const std::span<const JobKindInfo> job_kinds();

// Carries out one taken job: success, or the first error met. A kind that is not in the
// table is logged and answered as done.
JobResult run_job(Runner& runner, const db::Job& job, std::stop_token stop = {});

// The payload's string field, or the empty text.
std::string payload_text(const nlohmann::json& payload, std::string_view key);

// The texts of an array of strings; none when it is not one.
std::optional<std::vector<std::string>> text_list(const nlohmann::json& value);

}  // namespace quorvix::engine
