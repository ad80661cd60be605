#pragma once

// The error answer that every transport sends: {"code", "message", "detail" when present,
// "retryAt" when present}.

#include <nlohmann/json.hpp>

#include "engine/error.h"

namespace quorvix::engine::api {

nlohmann::json error_json(const ApiError& error);

}  // namespace quorvix::engine::api
