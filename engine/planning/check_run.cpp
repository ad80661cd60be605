#include "engine/planning/check_run.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "db/day.h"
#include "engine/planning/planner.h"
#include "engine/planning/pool_lookup.h"
#include "engine/server/request.h"
#include "engine/settings/settings_table.h"

namespace quorvix::engine {

namespace {

void known_app_check(Engine& engine, const CheckRunParts& parts, std::int64_t today,
                     std::stop_token stop) {
  if (get_setting_int(*engine.db, setting_key::kKnownAppDay) == today) return;
  auto answer =
      parts.store->search(kKnownAppKeyword, kKnownAppCountry, core::Platform::Iphone, stop);
  bool found = false;
  if (answer) {
    const std::size_t within = std::min(kKnownAppWithin, answer->size());
    found = std::any_of(answer->begin(), answer->begin() + within,
                        [](const core::AppInfo& app) { return app.key == kKnownAppKey; });
  } else if (answer.error().kind != stores::StoreErrorKind::Unreadable) {
    return;  // no verdict today; the next run asks again
  }
  // A failed write only means the check runs again next time.
  (void)set_setting_int(*engine.db, setting_key::kKnownAppDay, today);
  if (found) {
    source_recovered(engine, core::Source::AppleSearch);
    return;
  }
  spdlog::error("the known app is missing from the search");
  for (std::uint64_t i = 0; i < kBrokenAfter; ++i) {
    source_failed(engine, core::Source::AppleSearch);
  }
}

}  // namespace

void check_run_task(Engine& engine, const CheckRunParts& parts, std::stop_token stop) {
  // The first plan reads every tracked query: it leaves a reader for the foreground.
  const db::Db::BackgroundReads background;
  const std::int64_t today = db::day_of(engine.clock());
  if (parts.store) {
    known_app_check(engine, parts, today, stop);
    // Without a call of its own the run asks through the engine's signed one.
    const ServerCall call = parts.server_call ? parts.server_call : server_caller(engine);
    pool_lookup(engine, call, *parts.store, engine.shared_answers, stop);
  }
  if (auto planned = plan_jobs(engine, false, std::nullopt); !planned) {
    spdlog::error("plan: {}", fmt_api_error(planned.error()));
  }
}

}  // namespace quorvix::engine
