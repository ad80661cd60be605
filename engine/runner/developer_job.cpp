/*
 * Checks the payload before anything goes to the store, then hands one fetched app list to the
 * database comparison, the alert hook and the event stream, in that order. A failing step returns
 * its error at once, so the event is sent only after the comparison and the hook have both
 * succeeded.
 */
#include "engine/runner/developer_job.h"
#include "core/try.h"

#include <string>
#include <utility>
#include <vector>

#include "db/library/developers.h"
#include "engine/runner/payload_checks.h"
#include "engine/runner/run_job.h"
#include "stores/app_store_search.h"

namespace quorvix::engine {

JobResult run_developer_job(Runner& runner, const db::Job& job, std::stop_token stop) {
  Engine& engine = runner.engine;
  const std::string id = payload_text(job.payload, "id");
  const std::string country = payload_text(job.payload, "country");
  if (!stores::is_store_id(id)) return refuse_payload(job, "a developer id that is not digits");
  if (!table_country(country)) return refuse_country(job, country);

  QUORVIX_TRY_LET(apps, runner.store->developer_apps(id, country, stop));
  // An empty answer never means that every app is gone.
  if (apps.empty()) return {};
  std::vector<db::DeveloperApp> current;
  current.reserve(apps.size());
  // Moves the key and name out, so apps must not be read after this loop.
  for (core::AppInfo& app : apps) current.push_back({std::move(app.key), std::move(app.name)});

  QUORVIX_TRY_LET(check, db::check_developer_apps(*engine.db, id, current, engine.clock()));
  if (auto raised = run_alert_hook(runner.hooks.developer_alerts, engine, id, check); !raised) {
    return raised;
  }
  engine.events.send({{"type", "developer"}, {"id", id}});
  return {};
}

}  // namespace quorvix::engine
