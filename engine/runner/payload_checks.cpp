#include "engine/runner/payload_checks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <spdlog/spdlog.h>

#include "core/countries.h"

namespace quorvix::engine {

bool table_country(std::string_view code) {
  const core::Country* country = core::country(code);
  return country != nullptr && country->code == code;
}

JobResult refuse_payload(const db::Job& job, std::string_view why) {
  spdlog::warn("payload: job {} of kind {} refused: {}", job.id, job.kind, why);
  // Not found is what the worker finishes at once for every kind but a search.
  return std::unexpected(stores::StoreError::not_found());
}

JobResult refuse_country(const db::Job& job, std::string_view country) {
  return refuse_payload(
      job, fmt::format("the country {} is not in the table", nlohmann::json(country).dump()));
}

}  // namespace quorvix::engine
