#pragma once

// Where engine events go: a JSON object with "type" and the fields of that type. The
// engine's broadcast channel plugs in here; sending never waits.

#include <functional>

#include <nlohmann/json.hpp>

namespace quorvix::engine {

using EventSink = std::function<void(const nlohmann::json& event)>;

}  // namespace quorvix::engine
