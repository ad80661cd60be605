#pragma once

// Checks of arguments that go into store addresses or job payloads, made before either.

#include <string_view>

#include "engine/api/args.h"

namespace quorvix::engine::api {

// The country table's own lower-case code; anything else is VALIDATION_FAILED.
ApiResult<void> check_table_country(std::string_view country);

// A store category id: empty (the charts of all apps) or ASCII digits.
ApiResult<void> check_category(std::string_view category);

// A "days" argument within 0..3650, so that day arithmetic stays small.
ApiResult<void> check_days(std::int64_t days);

}  // namespace quorvix::engine::api
