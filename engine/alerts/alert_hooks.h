#pragma once

// The alert rules and delivery in the form the job runner and the scheduler plug in.

#include <expected>
#include <functional>
#include <string>

#include "engine/alerts/alert_delivery.h"
#include "engine/engine.h"
#include "engine/runner/runner.h"

namespace quorvix::engine {

using DispatchAlerts = std::function<std::expected<void, std::string>(Engine&, bool digest)>;

// dispatch_alerts with the error as its log text ("CODE: message").
DispatchAlerts dispatch_alerts_hook();

// The runner's rank rules and its run-end delivery; the scheduler's digest takes
// dispatch_alerts_hook.
RunnerHooks alert_runner_hooks();

}  // namespace quorvix::engine
