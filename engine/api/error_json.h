#pragma once

// The error answer that every transport sends: {"code", "message", "detail" when present,
// "retryAt" when present}, in this order.

#include <nlohmann/json.hpp>

#include "engine/error.h"

namespace quorvix::engine::api {

nlohmann::ordered_json error_to_json(const ApiError& error);

}  // namespace quorvix::engine::api
