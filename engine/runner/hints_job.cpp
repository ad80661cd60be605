#include "engine/runner/hints_job.h"
#include "core/try.h"

#include <string>
#include <utility>

#include "db/observations/suggestions.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/reach_job.h"
#include "engine/runner/run_job.h"

namespace quorvix::engine {

JobResult run_hints_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string start = payload_text(job.payload, "start");
  const std::string country = payload_text(job.payload, "country");
  if (!table_country(country)) {
    return refuse_country(job, country);
  }
  // Asked even when a list younger than a day is stored: this job exists to refresh it.
  QUORVIX_TRY_LET(list, runner.store->hints(start, country, std::move(stop)));
  QUORVIX_TRY(db::save_suggestions(*engine.db, country, start, list, engine.clock()));
  engine.events.send({{"type", "suggestions"}, {"country", country}});
  return {};
}

}  // namespace quorvix::engine
